#pragma once
// Folder walks, searches by extension and sizes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Value.h"

struct KRFileManager {
    // (folder being listed, entry name, entry is a folder, user value) -> go on?
    using EnumBlock = std::function<bool(const std::string& folder, const std::string& name, bool isFolder,
                                         const os::Value& userParam)>;

    // Walks the folder depth first, each folder reported before its contents.
    // Entries are listed in name order. A folder reached through a symbolic link
    // is walked like any other, but a folder already being walked (a link cycle) is
    // reported and not entered again. True when the walk ran to its end, false
    // when the callback stopped it. Unreadable folders are passed over.
    static bool enumFilesWithPath_userParam_block(const std::string& path, const os::Value& userParam,
                                                  const EnumBlock& block);

    // "folder/name" of every entry below `root` whose name ends in one of the
    // extensions (each with its dot, ".png"), compared exactly or, with
    // `ignoringCase`, after lower-casing both. Nothing when none is found.
    static std::optional<std::vector<std::string>> getFilesWithRootFolder_fileTypes_ignoringCase(
        const std::string& root, const std::vector<std::string>& fileTypes, bool ignoringCase);

    // The item's size in bytes (a symbolic link's own size); 0 when unreadable.
    static std::uint64_t fileSizeAtPath(const std::string& path);

    // Sum over every non-folder item at and below `path` (links not followed):
    // type 0 allocated space (blocks * 512), type 1 byte lengths, other types 0.
    static std::uint64_t folderSizeWithPath_type(const std::string& path, int type);
};
