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
//
// When the lines are highlighted, those marked removed (HighlightRemoved) are copies of
// previous lines that the register no longer sends. They are shown once more only where they
// take no line's place: a removed line fills a place left beyond the lines of its PELKID that
// the register still sends (a removed grill: beyond the grills of its PELKID and Parent), or,
// when the register sends none of them, takes the first free place as any line would; a
// removed copy of a line the register still sends is dropped.
void ArrangeOrder(std::vector<TPelkItem>& arranged, std::span<const TPelkItem> lines,
                  std::int32_t& nextId, bool highlighted);
