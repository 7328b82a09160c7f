/*
 * Fixture shared by the adapter tests. TAdapterEvents binds to an adapter's callbacks and records
 * each raised event's name, plus a copy of every order change. AdapterTestBase gives each test its
 * own program folder, a manual clock on a fixed day, a running log writer and a debug logger, and
 * it resets the program-wide values before and after the test. AdapterNewpos6Test adds an adapter
 * wired to that logger and recorder, and feeds it XML parsed from text through either the standard
 * or the extended entry point.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_newpos6.h"
#include "clock.h"
#include "conversion_table.h"
#include "date_time.h"
#include "debug_class.h"
#include "log_file.h"
#include "paths.h"
#include "register_filters.h"
#include "settings_loader.h"
#include "temp_folder.h"
#include "xml_dom_version.h"

// What an adapter raised, in order.
struct TAdapterEvents {
    // One entry per OnOrderChange call. The lines are copied out of the span, which only views the
    // adapter's list during the call.
    struct TOrderChange {
        std::vector<TPelkItem> Lines;
        // Initial, to pay, without tax, tax, discount, calculated.
        std::array<std::string, 6> Amounts;
        // Overwritten by the value the callback receives; the default only applies to a
        // default-constructed entry.
        TDriverType DriverType = dtNewpos3;
    };

    // "OrderChange", "PrintTicket <number>", "TotalStart", "TotalStop", "OrderEnd".
    std::vector<std::string> Names;
    std::vector<TOrderChange> OrderChanges;

    void Clear() {
        Names.clear();
        OrderChanges.clear();
    }

    template <typename Adapter>
    void Bind(Adapter& adapter) {
        adapter.OnOrderChange = [this](void*, std::span<const TPelkItem> list,
                                       const std::string& initial, const std::string& toPay,
                                       const std::string& withoutTax, const std::string& tax,
                                       const std::string& discount, const std::string& calculated,
                                       TDriverType driverType) {
            Names.push_back("OrderChange");
            OrderChanges.push_back({{list.begin(), list.end()},
                                    {initial, toPay, withoutTax, tax, discount, calculated},
                                    driverType});
        };
        // The requires-expression lets Bind accept adapters without an OnPrintTicket member; for
        // those, print tickets are never recorded.
        if constexpr (requires { adapter.OnPrintTicket; }) {
            adapter.OnPrintTicket = [this](void*, const std::string& number) {
                Names.push_back("PrintTicket " + number);
            };
        }
        adapter.OnTotalStart = [this](void*) { Names.push_back("TotalStart"); };
        adapter.OnTotalStop = [this](void*) { Names.push_back("TotalStop"); };
        adapter.OnOrderEnd = [this](void*) { Names.push_back("OrderEnd"); };
        adapter.OnOrderCanceled = [this](void*) { Names.push_back("OrderCanceled"); };
    }
};

// A program folder of its own with a running log writer on a fixed day, an empty conversion
// table, no register filters and a display of type 1.
class AdapterTestBase : public testing::Test {
  protected:
    // FClock is declared before FScopedClock, so it exists when the scope takes it. The fixed day
    // also fixes the suffix of the log files that LogOf reads.
    AdapterTestBase() : FClock(*TryEncodeDateTime({2026, 5, 4, 9, 0, 0, 0})), FScopedClock(FClock) {
        SetProgramFolder(FRoot.Folder());
        // Emplaced after the program folder is set; LogOf looks for the logs in that folder's
        // Debug subfolder.
        FWriter.emplace();
        FDebug.SetMode(vlDebug);
        ResetProgramWideValues();
    }
    // Clearing the loader first means no global keeps pointing at FSettings once the members are
    // destroyed.
    ~AdapterTestBase() override {
        SetSettingsLoader(nullptr);
        ResetProgramWideValues();
    }

    // Run at both ends so that filters, the ZUV type, the conversion table and the visibility set
    // by one test never reach another.
    static void ResetProgramWideValues() {
        ClearRegisterFilters();
        ZUVType = 1;
        ConversionTable.clear();
        DefaultVisibility = 0;
    }

    void UseSettings(std::string_view ini) {
        FRoot.WriteFile("plq.ini", ini);
        FSettings.emplace(FRoot / "plq.ini");
        SetSettingsLoader(&*FSettings);
    }

    // On a parse failure the test is marked failed, but the empty document is still returned and
    // sent.
    static TXmlDocument Document(std::string_view xml) {
        TXmlDocument document = MyCoDOMDocument::Create();
        EXPECT_TRUE(document.LoadXml(xml)) << xml;
        return document;
    }

    // Stops the log writer, so that everything logged is on disk.
    std::string LogOf(std::string_view category) {
        // Once reset, the writer is not recreated, so anything logged after the first LogOf call
        // is not written.
        FWriter.reset();
        return pelk_test::ReadFile(FRoot.Path() / "Debug" / (std::string(category) + "260504.log"));
    }
    // The text must start right after the "] " that ends a line's prefix and run to the CRLF, so a
    // fragment from the middle of a line does not match.
    static bool HasLine(const std::string& log, std::string_view line) {
        return log.find("] " + std::string(line) + "\r\n") != std::string::npos;
    }

    std::string ProgramFileText(std::string_view name) const {
        return pelk_test::ReadFile(FRoot / name);
    }
    bool ProgramFileExists(std::string_view name) const { return FileExists(FRoot / name); }

    pelk_test::TTempFolder FRoot;
    TManualClock FClock;
    TScopedClock FScopedClock;
    std::optional<TLogWriter> FWriter;
    std::optional<TSettingsLoader> FSettings;
    // The "ZuvDebug_" prefix is the category that the tests pass to LogOf to read exception lines.
    TDebugClass FDebug{5, "ZuvDebug_"};
    TAdapterEvents FEvents;
};

class AdapterNewpos6Test : public AdapterTestBase {
  protected:
    // An adapter created now, logging through the test's debug logger, its events recorded.
    std::unique_ptr<TAdapterNewpos6> MakeAdapter() {
        auto adapter = std::make_unique<TAdapterNewpos6>();
        // The adapter keeps a pointer to the fixture's logger, so it must not outlive the fixture.
        adapter->MyDebug = &FDebug;
        FEvents.Bind(*adapter);
        return adapter;
    }

    // The default address is the RemoteIP that appears in the log lines checked by the tests.
    void Send(TAdapterNewpos6& adapter, std::string_view xml,
              const std::string& remoteIP = "10.0.0.1") {
        adapter.DoOnNewXML(nullptr, Document(xml), remoteIP);
    }
    void SendExtended(TAdapterNewpos6& adapter, std::string_view xml,
                      const std::string& remoteIP = "10.0.0.1") {
        adapter.DoOnNewXMLExtended(nullptr, Document(xml), remoteIP);
    }
};
