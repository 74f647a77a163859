#include "fuzz_inputs.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Qt's image readers come from its plugins: they need the application.
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    pdgconv::fuzz::DecodePageInput({data, size});
    return 0;
}
