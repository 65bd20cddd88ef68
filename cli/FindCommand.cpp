// recovery-cli find: the find dialog's search over a drive (or every drive): a name mask and the
// dialog's options (letter case, the trees to search, type, size and date filters). Every hit is copied
// into the drive's Searched root, listed as an `ls` line with where it was found, and kept there for
// --save-session.
#include "cli/CliApp.h"
#include "cli/CliSource.h"
#include "cli/ItemPaths.h"
#include "core/config/Translation.h"
#include "core/model/CustomDrive.h"
#include "core/model/DriveList.h"
#include "core/model/FindRun.h"
#include "core/startup/Format.h"

#include <charconv>
#include <cstdio>

namespace recovery::cli {

namespace {

bool ParseWhole(const std::string& Text, long long& Value) {
    const auto parsed = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return parsed.ec == std::errc() && parsed.ptr == Text.data() + Text.size() && Value >= 0;
}

// "YYYY-MM-DD", a real calendar day.
bool ParseDay(const std::string& Text, TFindDate& Day) {
    int year = 0;
    int month = 0;
    int day = 0;
    char tail = 0;
    if (Text.size() != 10 || std::sscanf(Text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 ||
        Text[4] != '-' || Text[7] != '-' || year < 1980 || year > 2107 || month < 1 || month > 12 ||
        day < 1) {
        return false;
    }
    const TFindTime start = FindTimeOf(year, month, day);
    // A day past the month's end lands in the next month.
    const TFindTime next = month == 12 ? FindTimeOf(year + 1, 1, 1) : FindTimeOf(year, month + 1, 1);
    if (start >= next) {
        return false;
    }
    Day = {year, month, day};
    return true;
}

std::vector<std::string> SplitList(const std::string& Text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= Text.size()) {
        std::size_t end = Text.find(',', start);
        if (end == std::string::npos) {
            end = Text.size();
        }
        if (end > start) {
            parts.push_back(Text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

} // namespace

int RunFind(TCliContext& Context, const std::vector<std::string>& Args) {
    TFindCriteria criteria;
    std::vector<std::string> positional;
    long long driveIndex = -1;
    bool json = false;
    bool hasMask = false;
    bool sizeGiven = false;
    std::string from;
    std::string to;
    const auto usage = [&](const std::u16string& Message) {
        PrintError(Context, CliText(Message));
        return static_cast<int>(ExitUsage);
    };
    const auto value = [&](std::size_t& I) -> const std::string* {
        return I + 1 < Args.size() ? &Args[++I] : nullptr;
    };
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        const std::string* next = nullptr;
        if (arg == "--json") {
            json = true;
        } else if (arg == "--case") {
            criteria.UseOptions = true;
            criteria.CaseSensitive = true;
        } else if (arg == "--mask" && (next = value(i)) != nullptr) {
            criteria.Mask = ToUtf16(*next);
            hasMask = true;
        } else if (arg == "--drive" && (next = value(i)) != nullptr) {
            if (!ParseWhole(*next, driveIndex)) {
                return usage(Format(TR("find: --drive takes a drive index, not '%s'"), {*next}));
            }
        } else if (arg == "--in" && (next = value(i)) != nullptr) {
            criteria.UseOptions = true;
            criteria.SearchDeleted = criteria.SearchLost = criteria.SearchRoot = false;
            for (const std::string& tree : SplitList(*next)) {
                if (tree == "deleted") {
                    criteria.SearchDeleted = true;
                } else if (tree == "lost") {
                    criteria.SearchLost = true;
                } else if (tree == "root") {
                    criteria.SearchRoot = true;
                } else {
                    return usage(Format(TR("find: --in takes deleted, lost and root, not '%s'"), {tree}));
                }
            }
        } else if (arg == "--type" && (next = value(i)) != nullptr) {
            criteria.UseOptions = true;
            criteria.TypeFilter = true;
            for (const std::string& extension : SplitList(*next)) {
                criteria.TypeExtensions.push_back(ToUtf16(extension[0] == '.' ? extension : "." + extension));
            }
        } else if ((arg == "--min-size" || arg == "--max-size") && (next = value(i)) != nullptr) {
            long long kb = 0;
            if (sizeGiven || !ParseWhole(*next, kb)) {
                return usage(Format(TR("find: %s takes a size in KB, once, not '%s'"), {arg, *next}));
            }
            sizeGiven = true;
            criteria.UseOptions = true;
            criteria.SizeFilter = true;
            criteria.SizeKB = kb;
            criteria.SizeMode = arg == "--min-size" ? TFindSizeMode::Minimum : TFindSizeMode::Maximum;
        } else if (arg == "--date" && (next = value(i)) != nullptr) {
            criteria.UseOptions = true;
            criteria.DateFilter = true;
            if (*next == "created") {
                criteria.DateKind = TFindDateKind::Created;
            } else if (*next == "modified") {
                criteria.DateKind = TFindDateKind::Modified;
            } else if (*next == "accessed") {
                criteria.DateKind = TFindDateKind::Accessed;
            } else {
                return usage(
                    Format(TR("find: --date takes created, modified or accessed, not '%s'"), {*next}));
            }
        } else if (arg == "--from" && (next = value(i)) != nullptr) {
            from = *next;
        } else if (arg == "--to" && (next = value(i)) != nullptr) {
            to = *next;
        } else if (arg == "--last" && i + 2 < Args.size()) {
            long long n = 0;
            const std::string& unit = Args[i + 2];
            if (!ParseWhole(Args[i + 1], n) || n > 100000 || (unit != "days" && unit != "months")) {
                return usage(Format(TR("find: --last takes a number and days or months, not '%s %s'"),
                                    {Args[i + 1], unit}));
            }
            const TLocalTime now = Context.Program.Clock.Now();
            const TFindDate today{now.Year, now.Month, now.Day};
            criteria.Range = unit == "days" ? TFindRange::LastDays(today, static_cast<int>(n))
                                            : TFindRange::LastMonths(today, static_cast<int>(n));
            from = to = "last";
            i += 2;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage(Format(TR("find: unknown option '%s'"), {arg}));
        } else {
            positional.push_back(arg);
        }
    }
    if (!hasMask) {
        return usage(TR("find: --mask is needed (an empty one finds everything)"));
    }
    if (criteria.DateFilter != (!from.empty() && !to.empty())) {
        return usage(TR("find: --date needs --from and --to, or --last"));
    }
    if (criteria.DateFilter && from != "last") {
        TFindDate first;
        TFindDate last;
        if (!ParseDay(from, first) || !ParseDay(to, last)) {
            return usage(Format(TR("find: dates are written YYYY-MM-DD, not '%s'"),
                                {ParseDay(from, first) ? to : from}));
        }
        criteria.Range.From = FindTimeOf(first.Year, first.Month, first.Day);
        criteria.Range.To = FindTimeOf(last.Year, last.Month, last.Day) + LastSecondOfDay;
    }
    if (const int taken = TakeSourceDrives(Context, "find", positional); taken != ExitOk) {
        return taken;
    }
    if (!positional.empty()) {
        return usage(TR("find: takes no PATH"));
    }
    TDriveList& drives = *Context.Drives;
    if (driveIndex >= 0 && static_cast<std::size_t>(driveIndex) >= drives.Count()) {
        return usage(Format(TR("find: there is no drive %d"), {driveIndex}));
    }
    bool headerShown = false;
    for (std::size_t d = 0; d < drives.Count(); ++d) {
        if (driveIndex >= 0 && d != static_cast<std::size_t>(driveIndex)) {
            continue;
        }
        TCustomDrive& drive = *drives.Items(d);
        if ((drive.DriveFlags & DriveUnusable) != 0 || !drive.SearchedDir) {
            continue;
        }
        TFindRun run(drive, criteria);
        run.Run();
        if (!drive.SearchedDir->Children) {
            continue;
        }
        for (const std::unique_ptr<TCustomItem>& hit : *drive.SearchedDir->Children) {
            PrintItemLine(Context, json, d, *hit, 5, headerShown);
        }
    }
    return ExitOk;
}

} // namespace recovery::cli
