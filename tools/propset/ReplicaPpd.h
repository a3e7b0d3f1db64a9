// The PPD text of a replica queue: a CUPS queue that offers the papers (with their printable areas),
// bins, resolutions, duplex, color, collate and staple choices of an inventoried printer, with its
// defaults, and hands PDF jobs to its device unchanged.
#pragma once

#include "tools/propset/ReplicaRecord.h"

#include <string>
#include <vector>

struct ReplicaPpd {
    std::string text;
    // What the PPD cannot say as the record has it, one sentence each ("paper 300 (Photo) becomes
    // a paper of the driver's own numbered from 256").
    std::vector<std::string> approximations;
};

ReplicaPpd MakeReplicaPpd(const ReplicaPrinter& printer);

// The PPD keyword of a standard paper id (9 "A4", 1 "Letter", 20 "Env10" ...); empty for others.
std::string StandardPaperKeyword(std::uint32_t id);

// The PPD keyword of a standard bin id (1 "Upper", 4 "Manual", 7 "Auto" ...); empty for others.
std::string StandardBinKeyword(std::uint32_t id);

// A file name for a printer's PPD: letters, digits, '-', '_' and '.' of the name, every other
// character (and a leading dot) as '_', at most 200 bytes, never empty; ".ppd" is added by the caller.
std::string SafeFileStem(const std::string& printerName);
