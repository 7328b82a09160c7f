#pragma once

// Program-wide switches of the active skin, set by the skin loading on the GUI thread and read
// there.

// The skin's root attribute UseHighLights is "1": the order list reads its highlight fonts from
// the skin and the order handlers mark what changed in the order. Off until a skin says so.
extern bool UseHighLights;

// The skin's root attribute HighLightNewItems is "1": lines that join the order are marked as
// changed too, not only lines whose quantity changed.
extern bool HighLightNewItems;
