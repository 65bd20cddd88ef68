// The argument vectors of the programs the main window starts for mail and the web: the mail viewer
// (a relative path below the program folder, default "mailviewer") with a mailbox file, with a drive's
// mount point, or with the e-mail recovery switches; and the check that a web address is one the
// browser may be given (http or https with a host, nothing that a command line could split).
#pragma once

#include "core/startup/Result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace recovery {

// The mail viewer's file: ProgramDir + Setting (empty means "mailviewer"). Refused for an absolute
// setting, one with "." or ".." components, or control characters: it never leaves the program folder.
Result<std::filesystem::path> MailViewerProgram(const std::filesystem::path& ProgramDir,
                                                std::string_view Setting);
// True when Program is a regular file the user may run.
bool MailViewerInstalled(const std::filesystem::path& Program);

// Program and the folder a drive is mounted on (absolute).
std::vector<std::string> MountPointArguments(const std::filesystem::path& Program,
                                             const std::filesystem::path& MountPoint);
// "&Email recovery...": Program, "-showremovableonly" when RemovableOnly, "-lang", LanguageCode.
std::vector<std::string> EmailRecoveryArguments(const std::filesystem::path& Program, bool RemovableOnly,
                                                std::string_view LanguageCode);

// A mailbox the mail viewer opens: the "Email recovery" switches, then "-mailbox" and the file as one
// argument (absolute, so it never reads as a switch).
std::vector<std::string> MailboxArguments(const std::filesystem::path& Program, bool RemovableOnly,
                                          std::string_view LanguageCode,
                                          const std::filesystem::path& Mailbox);
// A file the mail viewer reads, by its extension in any letter case (.DBX, .PST, .MBX, .BMF, .EML).
bool IsMailboxName(std::u16string_view Name);

// An address the browser command may open: "http://" or "https://" (any letter case) and a host, and
// no spaces, quotes or control characters.
bool IsWebAddress(std::string_view Address);

} // namespace recovery
