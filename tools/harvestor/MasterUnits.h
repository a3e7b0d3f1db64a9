// GPD master units: the least common multiple of every resolution a printer reports, and 300.
// Also the maps from the device mode's quality codes (-4 to -1) to dots per inch.
#pragma once

#include "tools/harvestor/CollectionState.h"

#include <cstddef>
#include <cstdint>

constexpr std::int64_t kMaxMasterUnits = 1000000;

std::int64_t Gcd64(std::int64_t a, std::int64_t b);

// (a * b) / Gcd64(a, b) with a wrapping product; a zero divisor gives 0 instead of a fault.
std::int64_t Lcm64(std::int64_t a, std::int64_t b);

// 0 for an empty list, else the first value folded with Lcm64 over the rest.
std::int64_t LcmOfList(const std::int64_t* values, std::size_t count);

// Maps qx and qy (-4 1200, -3 600, -2 300, -1 150); true when both were codes. dpiX is written
// when qx is a code even if qy is not.
bool ResolutionFromQualityPair(std::int32_t qx, std::int32_t qy, std::int32_t& dpiX, std::int32_t& dpiY);

// Maps q read as 16 bits (-4 1200, -3 600, -1 150, anything else 300) into both outputs.
bool ResolutionFromQuality(std::int32_t q, std::int32_t& dpiX, std::int32_t& dpiY);

// Replaces x and y by the printer's master units when they can be computed.
void ComputeMasterUnits(const platform::PRINTER_INFO_2W& printer, std::int64_t& x, std::int64_t& y);

// The collection step: computes, checks against the maximum and stores the master units. False
// (after its message) when they exceed the maximum and the printer cannot be recorded.
bool CollectMasterUnits(CollectionState& state);
