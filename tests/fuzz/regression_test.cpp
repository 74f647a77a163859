// SPDX-License-Identifier: GPL-3.0-or-later
// Every input a fuzzer once broke the program with, replayed: each must now
// pass the fuzzer's own checks.

#include "fuzz/fuzz_inputs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace pdgconv::fuzz {
namespace {

const std::filesystem::path kRegressions = PDGCONV_FUZZ_REGRESSIONS_DIR;

std::vector<std::filesystem::path> InputsIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> inputs;
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().filename() != "README")
                inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::vector<std::uint8_t> Bytes(const std::filesystem::path& path) { return test::ReadBytes(path.string()); }

TEST(FuzzRegressions, DecodeInputsPassTheirChecks)
{
    for (const auto& input : InputsIn(kRegressions / "decode_page")) {
        SCOPED_TRACE(input.filename().string());
        EXPECT_NO_THROW(DecodePageInput(Bytes(input)));
    }
}

// The decoding fuzzer starts from the sample pages: they must pass too.
TEST(FuzzRegressions, SamplePagesPassTheDecodeChecks)
{
    const std::vector<std::filesystem::path> samples = InputsIn(PDGCONV_SAMPLES_DIR);
    ASSERT_FALSE(samples.empty());
    for (const auto& input : samples) {
        SCOPED_TRACE(input.filename().string());
        EXPECT_NO_THROW(DecodePageInput(Bytes(input)));
    }
}

TEST(FuzzRegressions, WriteInputsPassTheirChecks)
{
    const test::TempDir dir;
    for (const auto& input : InputsIn(kRegressions / "write_page")) {
        SCOPED_TRACE(input.filename().string());
        EXPECT_NO_THROW(WritePageInput(Bytes(input), dir.Path()));
    }
}

} // namespace
} // namespace pdgconv::fuzz
