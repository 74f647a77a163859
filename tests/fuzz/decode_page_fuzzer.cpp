// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_inputs.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Made as the programs make theirs, so that Qt behaves as it does there.
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    pdgconv::fuzz::DecodePageInput({data, size});
    return 0;
}
