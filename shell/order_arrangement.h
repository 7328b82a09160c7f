#pragma once

// The arranged order: for skins that list an order in the order in which its lines first
// appeared, whatever order the POS sends them in. Each main line keeps the place and the
// ArrangePosition it got when it first came; grill lines follow their main line in the order
// received.

#include <cstdint>
#include <span>
#include <vector>

#include "pelk_types.h"

// Brings the arranged order up to date with the new version of the order (lines):
// - the k-th main line (is_grill false) with a PELKID takes the place of the k-th arranged
//   line with that PELKID, every field copied but ArrangePosition; a main line without such a
//   place is appended with ArrangePosition nextId, which then counts up;
// - arranged lines beyond the number of main lines that now carry their PELKID are removed,
//   the last ones first;
// - every grill line is placed after the first arranged line whose PELKID is the grill's
//   Parent and after the grill lines already following it; a grill without it is dropped.
void ArrangeOrder(std::vector<TPelkItem>& arranged, std::span<const TPelkItem> lines,
                  std::int32_t& nextId);
