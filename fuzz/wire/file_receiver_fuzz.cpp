// One connection of a NewPOS 6 register to the file receiver: the 500-byte transfer header
// ("alias|name|size "), then the file's bytes, then the end of the connection, which stores
// the file in the program folder's "temp" when it came complete. The receiver's worker stores
// it; each input waits for that, since no event loop runs here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "connection_reads.h"
#include "fuzz_support.h"
#include "zip_listener_np6.h"

namespace {

namespace fs = std::filesystem;

// A file the receiver has already, so that a transfer of its name and size is not taken again.
constexpr std::string_view KnownName = "images.zip";
constexpr std::string_view KnownContent = "PK\x05\x06 known archive";

// Far beyond what the worker takes for one input: only a hung worker reaches it.
constexpr std::chrono::seconds WorkerPatience{30};

fs::path TempFolder;

// Made at the start of the run, after every static object of the program, so that it goes
// before them at its end.
TZipListenerNP6& Receiver() {
    static TZipListenerNP6 receiver;
    return receiver;
}

// What a transfer stored goes, so that every input finds the same folder.
void ResetTempFolder() {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(TempFolder, error)) {
        if (entry.path().filename() != KnownName)
            fs::remove_all(entry.path(), error);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& folder = pelk_fuzz::SampleProgramFolder();
    pelk_fuzz::EnsureCoreApplication();
    Receiver();
    TempFolder = fs::path(folder) / "temp";
    fs::create_directories(TempFolder);
    std::FILE* known = std::fopen((TempFolder / KnownName).c_str(), "wb");
    std::fwrite(KnownContent.data(), 1, KnownContent.size(), known);
    std::fclose(known);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TZipListenerNP6::TBinTransfer transfer;
    for (const std::string_view read : pelk_fuzz::ConnectionReads(data, size)) {
        if (!Receiver().Receive(transfer, read))
            break;
    }
    Receiver().FinishTransfer(transfer);
    // The worker stores or drops the file; once its result has run, nothing is in progress.
    if (!Receiver().WaitForWorker(WorkerPatience) || Receiver().BytesInProgress() != 0)
        std::abort();
    ResetTempFolder();
    return 0;
}
