#include "order_arrangement.h"

#include <algorithm>
#include <map>

namespace {

// The arranged line that is the occurrence-th (0-based) with the PELKID; end when none is.
std::vector<TPelkItem>::iterator FindOccurrence(std::vector<TPelkItem>& arranged,
                                                std::int32_t pelkId, std::int32_t occurrence) {
    return std::find_if(arranged.begin(), arranged.end(), [&](const TPelkItem& line) {
        return line.PELKID == pelkId && occurrence-- == 0;
    });
}

void PlaceGrill(std::vector<TPelkItem>& arranged, const TPelkItem& grill) {
    auto place = std::find_if(arranged.begin(), arranged.end(),
                              [&](const TPelkItem& line) { return line.PELKID == grill.Parent; });
    if (place == arranged.end())
        return;
    ++place;
    while (place != arranged.end() && place->is_grill)
        ++place;
    arranged.insert(place, grill);
}

}  // namespace

void ArrangeOrder(std::vector<TPelkItem>& arranged, std::span<const TPelkItem> lines,
                  std::int32_t& nextId) {
    std::map<std::int32_t, std::int32_t> mainLinesPerId;
    for (const TPelkItem& line : lines) {
        if (!line.is_grill)
            ++mainLinesPerId[line.PELKID];
    }

    std::map<std::int32_t, std::int32_t> keptPerId;
    std::erase_if(arranged, [&](const TPelkItem& line) {
        if (line.is_grill)
            return true;
        const auto count = mainLinesPerId.find(line.PELKID);
        return count == mainLinesPerId.end() || keptPerId[line.PELKID]++ >= count->second;
    });

    std::map<std::int32_t, std::int32_t> seenPerId;
    for (const TPelkItem& line : lines) {
        if (line.is_grill)
            continue;
        const auto place = FindOccurrence(arranged, line.PELKID, seenPerId[line.PELKID]++);
        if (place != arranged.end()) {
            const std::int32_t position = place->ArrangePosition;
            *place = line;
            place->ArrangePosition = position;
        } else {
            TPelkItem added = line;
            added.ArrangePosition = nextId++;
            arranged.push_back(std::move(added));
        }
    }

    for (const TPelkItem& line : lines) {
        if (line.is_grill)
            PlaceGrill(arranged, line);
    }
}
