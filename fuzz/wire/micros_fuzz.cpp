// One MICROS register connection: its bytes cut into lines by the connection's line reader,
// each line through the listener (XML document or data block) into the adapter, which folds
// identical items together (the cumulation). Bit 4 of the input's first byte chooses the total
// shown: the register's own or the sum of the items.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "adapter_micros.h"
#include "connection_reads.h"
#include "fuzz_support.h"
#include "micros_line_reader.h"
#include "micros_listener.h"

namespace {

struct TMicrosPair {
    TMicrosPair() {
        Adapter.SetListener(&Listener);
        Adapter.SetCumulateRequired(true);
        Adapter.Open(0);
    }
    TMicrosListener Listener;
    TAdapterMicros Adapter;
};

// Made at the start of the run, after every static object of the program, so that it goes
// before them at its end.
TMicrosPair& Pair() {
    static TMicrosPair object;
    return object;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pelk_fuzz::SampleProgramFolder();
    pelk_fuzz::EnsureCoreApplication();
    Pair();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Pair().Adapter.SetUseMicrosTotal(size > 0 && (data[0] & 0x10) != 0);
    TMicrosLineReader reader;
    for (const std::string_view read : pelk_fuzz::ConnectionReads(data, size)) {
        reader.Append(read);
        while (const std::optional<TMicrosLineReader::TLine> line = reader.Next()) {
            if (!line->TooLong)
                Pair().Listener.HandleLine(line->Text, "10.0.0.7");
        }
    }
    pelk_fuzz::ProcessPendingEvents();
    return 0;
}
