// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_protocol.h"

#include "base/error.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/socket.h>
#include <vector>

namespace pdgconv::cli {
namespace {

// Turns tasks, answers and book pages into bytes and back, and carries packets between the parent
// and a worker. Encode joins a one-letter kind and its values through Fields; the decoders cut a
// packet with Split, parse numbers with NumberOf and give none when something does not fit.
// Channel moves each packet whole over a socket, with a file descriptor beside it if one is given.
// A book's page travels in a scratch file instead: WriteBookPage lays it out behind a fixed
// header, which ReadBookPage checks before it makes room for the rest.
constexpr char kTask = 'T', kBookPage = 'B', kSaving = 'S', kConverted = 'C', kFailed = 'F';

// A packet is at most this long: a task's two paths, each within the
// system's limit, and a message naming them.
constexpr std::size_t kLongestPacket = 64 << 10;

// The last field gets its NUL too, so an empty one at the end still counts: F, 7, 12 and an empty
// message split back into four fields, not three.
std::string Fields(std::initializer_list<std::string_view> fields)
{
    std::string packet;
    for (const std::string_view field : fields) {
        packet.append(field);
        packet += '\0';
    }
    return packet;
}

// The fields of a packet; none unless each ends with its NUL.
std::optional<std::vector<std::string_view>> Split(std::string_view packet)
{
    std::vector<std::string_view> fields;
    while (!packet.empty()) {
        const auto end = packet.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;
        // The fields are views into the packet, so they must not outlive its bytes; the decoders
        // copy what they keep.
        fields.push_back(packet.substr(0, end));
        packet.remove_prefix(end + 1);
    }
    return fields;
}

template <typename Number>
std::optional<Number> NumberOf(std::string_view text)
{
    Number n{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be the number: "12x" parses as 12 but stops before the end, and is
    // refused. A value too large for the type is an error as well, and so is a minus sign for an
    // unsigned one.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

} // namespace

std::string Encode(const Task& task)
{
    // The length of 1 is given because a lone char has no NUL to end it.
    return Fields({std::string_view(task.bookPage ? &kBookPage : &kTask, 1), std::to_string(task.job), task.source,
                   task.output});
}

std::string Encode(const Answer& a)
{
    const std::string job = std::to_string(a.job);
    switch (a.kind) {
    case Answer::Kind::Saving: return Fields({std::string_view(&kSaving, 1), job});
    case Answer::Kind::Converted:
        // The two notes share one number, the grays in bit 0 and the resolution in bit 1: both
        // make 3, the resolution alone 2.
        return Fields({std::string_view(&kConverted, 1), job, std::to_string(a.pages), std::to_string(a.ms),
                       std::to_string(int(a.graysLostToPureWhite) | int(a.resolutionDisregarded) << 1)});
    case Answer::Kind::Failed: return Fields({std::string_view(&kFailed, 1), job, std::to_string(a.ms), a.message});
    }
    // Reached for a kind outside the enumeration; an empty packet has no fields, so it decodes as
    // none.
    return {};
}

std::optional<Task> DecodeTask(std::string_view packet)
{
    const auto fields = Split(packet);
    if (!fields || fields->size() != 4 ||
        ((*fields)[0] != std::string_view(&kTask, 1) && (*fields)[0] != std::string_view(&kBookPage, 1)))
        return std::nullopt;
    const auto job = NumberOf<std::size_t>((*fields)[1]);
    if (!job || (*fields)[2].empty() || (*fields)[3].empty())
        return std::nullopt;
    return Task{*job, std::string((*fields)[2]), std::string((*fields)[3]), (*fields)[0][0] == kBookPage};
}

namespace {

// The header of a book's page: a mark, its form, whether it states a
// resolution, the length of what it was made of (which follows the
// header), its width and height, the resolution, its bytes' length.
constexpr char kPageMark[4] = {'P', 'D', 'G', 'p'};
// The fields start at 0, 4, 5, 6, 8, 12, 16, 24 and 32, and the sum is 40 bytes. The offsets in
// WriteBookPage and ReadBookPage are written out by hand and must change with it.
constexpr std::size_t kPageHeader = 4 + 1 + 1 + 2 + 4 + 4 + 8 + 8 + 8;

// The type of the value decides how many bytes are written, hence the casts at some calls. Copying
// bytes works at any alignment and keeps the machine's own byte order.
template <typename T>
void Put(std::vector<std::uint8_t>& out, std::size_t at, T value)
{
    std::memcpy(out.data() + at, &value, sizeof value);
}
template <typename T>
T Get(const std::uint8_t* in, std::size_t at)
{
    T value;
    std::memcpy(&value, in + at, sizeof value);
    return value;
}

} // namespace

void WriteBookPage(ScratchFile& file, const BookPage& page)
{
    std::vector<std::uint8_t> header(kPageHeader);
    std::memcpy(header.data(), kPageMark, 4);
    header[4] = std::uint8_t(page.form);
    header[5] = page.resolution.has_value();
    // The header has two bytes for this length. Past 65,535 the cast below would drop the high
    // bits, and the lengths would no longer add up on reading.
    if (page.madeOf.size() > 0xFFFF)
        throw Error("A page of the book was not encoded whole");
    Put(header, 6, std::uint16_t(page.madeOf.size()));
    Put(header, 8, page.width);
    Put(header, 12, page.height);
    // Zeros fill the place of a missing resolution; byte 5 tells the reader to ignore them.
    Put(header, 16, page.resolution ? page.resolution->x : 0.0);
    Put(header, 24, page.resolution ? page.resolution->y : 0.0);
    Put(header, 32, std::uint64_t(page.bytes.size()));
    file.WriteAt(0, header);
    file.WriteAt(kPageHeader, std::span(reinterpret_cast<const std::uint8_t*>(page.madeOf.data()), page.madeOf.size()));
    file.WriteAt(kPageHeader + page.madeOf.size(), page.bytes);
}

std::optional<BookPage> ReadBookPage(const ScratchFile& file, std::uint64_t at, std::optional<std::uint64_t> extent)
{
    const std::uint64_t size = file.Size();
    // Checked first, since `size - at` is unsigned and would wrap round to a huge length.
    if (at > size)
        return std::nullopt;
    const std::uint64_t held = extent.value_or(size - at);
    std::uint8_t header[kPageHeader];
    // Compared with what is left rather than as `at + held`, which could overflow. The form is
    // checked while still a byte, before it becomes a PageForm.
    if (held > size - at || file.ReadAt(at, header) != kPageHeader || std::memcmp(header, kPageMark, 4) != 0 ||
        header[4] > std::uint8_t(kLastPageForm) || header[5] > 1)
        return std::nullopt;
    BookPage page;
    page.form = PageForm(header[4]);
    page.width = Get<std::int32_t>(header, 8);
    page.height = Get<std::int32_t>(header, 12);
    if (header[5])
        page.resolution = Resolution{Get<double>(header, 16), Get<double>(header, 24)};
    const auto length = Get<std::uint64_t>(header, 32);
    const std::size_t made = Get<std::uint16_t>(header, 6);
    // No encoded page is larger than the page's pixels would be, and some.
    if (page.width <= 0 || page.height <= 0 || std::int64_t(page.width) * page.height > kMaxPagePixels ||
        length > std::uint64_t(kMaxPageBytes) * 2 || held != kPageHeader + made + length ||
        (page.resolution && !(std::isfinite(page.resolution->x) && std::isfinite(page.resolution->y) &&
                              page.resolution->x > 0 && page.resolution->y > 0)))
        return std::nullopt;
    // Both lengths are bounded by now and add up to `held`: with 20 bytes of madeOf and 1,000 of
    // page, it must be 1,060. A damaged length is thus refused before memory is taken for it.
    page.madeOf.resize(made);
    if (file.ReadAt(at + kPageHeader, std::span(reinterpret_cast<std::uint8_t*>(page.madeOf.data()), made)) != made)
        return std::nullopt;
    page.bytes.resize(std::size_t(length));
    if (file.ReadAt(at + kPageHeader + made, page.bytes) != page.bytes.size())
        return std::nullopt;
    return page;
}

std::optional<Answer> DecodeAnswer(std::string_view packet)
{
    const auto fields = Split(packet);
    // The kind must be exactly one character, as the switch below reads the first without looking
    // further.
    if (!fields || fields->size() < 2 || (*fields)[0].size() != 1)
        return std::nullopt;
    const auto& f = *fields;
    const auto job = NumberOf<std::size_t>(f[1]);
    if (!job)
        return std::nullopt;
    Answer answer;
    answer.job = *job;
    switch (f[0][0]) {
    case kSaving:
        if (f.size() != 2)
            return std::nullopt;
        answer.kind = Answer::Kind::Saving;
        return answer;
    case kConverted: {
        // The count is tested before each field is indexed, since a packet with too few would be
        // read past its end.
        const auto pages = f.size() == 5 ? NumberOf<int>(f[2]) : std::nullopt;
        const auto ms = f.size() == 5 ? NumberOf<std::int64_t>(f[3]) : std::nullopt;
        // What was noticed of the page, a bit each.
        const auto notes = f.size() == 5 ? NumberOf<int>(f[4]) : std::nullopt;
        if (!pages || !ms || !notes || *pages < 1 || *ms < 0 || *notes < 0 || *notes > 3)
            return std::nullopt;
        answer.kind = Answer::Kind::Converted;
        answer.pages = *pages;
        answer.ms = *ms;
        answer.graysLostToPureWhite = *notes & 1;
        answer.resolutionDisregarded = *notes & 2;
        return answer;
    }
    case kFailed: {
        const auto ms = f.size() == 4 ? NumberOf<std::int64_t>(f[2]) : std::nullopt;
        if (!ms || *ms < 0)
            return std::nullopt;
        answer.kind = Answer::Kind::Failed;
        answer.ms = *ms;
        answer.message = std::string(f[3]);
        return answer;
    }
    default: return std::nullopt;
    }
}

std::optional<std::pair<Channel, Channel>> Channel::Make()
{
    int ends[2];
    // SOCK_SEQPACKET keeps the packet boundaries, so one Receive matches one Send. SOCK_CLOEXEC
    // keeps the ends from passing to a program started by exec.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return std::nullopt;
    return std::pair(Channel(ends[0]), Channel(ends[1]));
}

// Closes the sending direction alone, so this end can still receive answers.
void Channel::EndSending() { ::shutdown(fd_.get(), SHUT_WR); }

bool Channel::Send(std::string_view packet, int file)
{
    iovec data{const_cast<char*>(packet.data()), packet.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // Aligned because a cmsghdr is laid over it. CMSG_SPACE counts the padding after the
    // descriptor, while CMSG_LEN below does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (file >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &file, sizeof(int));
    }
    for (;;) {
        // Without MSG_NOSIGNAL, sending to an end that has gone would raise SIGPIPE, which by
        // default kills the process; this way it is a plain failure.
        const ssize_t n = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return n == ssize_t(packet.size());
    }
}

Channel::Status Channel::Receive(Packet& packet, bool wait)
{
    // Grown to the full length for receiving and trimmed once a packet has come. After Nothing or
    // Ended the bytes keep this length and hold no message.
    packet.bytes.resize(kLongestPacket);
    packet.file.Reset();
    iovec data{packet.bytes.data(), packet.bytes.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // Zeroed because a failed recvmsg can leave the control length as set here; the loop below
    // then looks at these bytes and must find no descriptor in them.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = ::recvmsg(fd_.get(), &message, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Status::Nothing;
    // Every file that came is taken, so that none stays open by mistake.
    bool files = false;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
            for (std::size_t i = 0; i < (header->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                // One header may hold several descriptors: with 16 bytes of header, a length of 24
                // gives (24 - 16) / 4 = 2. The first is kept and the rest closed.
                int fd;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                if (files)
                    ::close(fd);
                else
                    packet.file = UniqueFd(fd);
                files = true;
            }
    // Zero means the other end closed or stopped sending; errors other than the two handled above
    // count as the end too.
    if (n <= 0) {
        packet.file.Reset();
        return Status::Ended;
    }
    packet.bytes.resize(std::size_t(n));
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
        packet.file.Reset();
        return Status::CutShort;
    }
    return Status::Received;
}

} // namespace pdgconv::cli
