#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The app's settings: values that used to be build constants or built-in keys.
//
// A value is looked up in three layers, the later one winning:
//   registered defaults  <  a settings file ("key = value" lines)  <  set().
// Each module registers its own defaults from its own .cpp, so a key and its
// default live next to the code that uses it. Values may be secrets (cipher
// keys); nothing here ever logs a value.
//
// Thread-safe: every member takes the one internal lock.
class PXConfig {
public:
    static PXConfig& shared();

    // Registers (or replaces) the default of `key` in the shared settings.
    static void registerDefault(const std::string& key, const std::string& value);

    // The value of `key`, or "" when no layer has it.
    std::string get(const std::string& key) const;
    // The value parsed as a decimal integer; `fallback` when missing or not a number.
    int getInt(const std::string& key, int fallback = 0) const;
    bool has(const std::string& key) const;

    // A number that changes whenever a value may have changed (a default registered,
    // a file loaded, set(), unset()), for callers that keep what they read: what they
    // kept at one generation is still right while it stays the same.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

    void set(const std::string& key, const std::string& value);
    // Drops a value given by set(), so the file or default shows again.
    void unset(const std::string& key);

    // Reads "key = value" lines. Blank lines and lines starting with '#' are
    // skipped; spaces around key and value are trimmed; a line without '=' is
    // ignored. Replaces the values of any file loaded before. False when the
    // file cannot be read (the file layer is then left as it was).
    bool loadFile(const std::string& path);

    PXConfig() = default;
    PXConfig(const PXConfig&) = delete;
    PXConfig& operator=(const PXConfig&) = delete;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> defaults_;
    std::map<std::string, std::string> file_;
    std::map<std::string, std::string> overrides_;
    std::atomic<std::uint64_t> generation_{0};
};

// Registers a default at static-initialisation time:
//   static PXConfigDefault kKey("request.key", "...");
struct PXConfigDefault {
    PXConfigDefault(const std::string& key, const std::string& value) {
        PXConfig::registerDefault(key, value);
    }
};
