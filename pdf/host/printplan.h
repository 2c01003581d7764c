// The print plan the page sends with its ink sheet: the document's pages in
// order and the ink layers of each (see PrintPage).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "shell.h"

// Pages are at most this many, a blank page at most this big (the largest
// page a PDF can describe, 200 inches), a page at most this many layers.
inline constexpr size_t kPlanPages = 100000;
inline constexpr double kPlanMaxPoints = 14400;
inline constexpr size_t kPlanLayers = 10000;

// Parses the plan: pages separated by commas, each a source page number
// (from 1), a run "a-b" of source pages, or "b<w>x<h>" a blank page of w by h
// points; a single page may be followed by layer marks, "+" drawn over and
// "*" multiplied. Nothing for text that is not such a plan.
std::optional<std::vector<PrintPage>> parsePrintPlan(std::string_view text);

// How many ink sheet pages the plan uses.
size_t sheetPages(const std::vector<PrintPage>& pages);
