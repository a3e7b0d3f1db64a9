// Rotation of the attached log file into its zip archive.
//
// CheckLogSize (Logger.h) measures the file under the logger lock and, when it has grown beyond the
// size limit, renames it to a backup name under the same lock; the backup is then added to the
// archive, outside the logger lock but under the component's archive lock, and deleted once it is
// in the archive. The next line starts a new file.
//
// Nothing is lost on the way: a backup that could not be added to the archive stays beside the log
// file; in backup mode 4 the old archive is deleted only after the new backup exists. An archive
// path that was cut to fit its 259 units, or that names the log file or one of its backups, is
// never written or deleted: archiving stays off (said when it is set up and at each rotation), and
// rotation keeps its backups beside the log file.
#pragma once

#include "general/logging/Logger.h"

#include <string>
#include <string_view>

// Renames the log file to its backup name and archives the backup, whatever the file's size. True
// when the file was renamed.
bool RotateLogFile();

// The log path with a UTC time stamp before the extension of its file name: "_%04d_%02d_%02d" (date
// only) or "_%04d_%02d_%02d__%d_%d" (with hour and minute). The extension starts at the file name's
// last '.' that is not its first character; a name without one gets the stamp at its end. Folder
// names are never touched.
std::u16string MakeBackupName(bool dateOnly, std::u16string_view logPath);

// The archive that goes with a log path: the path without its file name's extension (as above),
// followed by ".zip".
std::u16string MakeArchivePath(std::u16string_view logPath);

// Adds `file` to the archive (created when missing) as an entry named by its file name. True when
// the entry was written and the archive finished.
bool AddToArchive(const char16_t* archivePath, const char16_t* file);
