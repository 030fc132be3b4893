#pragma once

// The application's user defaults: one settings file per user, one value per key.
// Keys are the readable texts the callers name ("Other Options"); values keep their type
// (integer, string, array of integers, array of records), so an absent key, a 0 and an
// empty string stay three different things. Every setter writes through to the file.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One field of a stored record: a number or a text.
using UserValue = std::variant<long long, std::string>;
// A record (a keyed archive of one object): field name to value.
using UserRecord = std::map<std::string, UserValue>;

class UserDefaults
{
public:
    // The settings file in use: the one set with SetFilePath, else "Vistrel/Vistrel.json" in the
    // user's configuration folder (XDG_CONFIG_HOME when set).
    static std::string FilePath();
    // Points the store at another file (tests use a per-test folder); empty returns to the
    // standard location.
    static void SetFilePath(const std::string& path);

    static bool HasKey(const std::string& key);
    static void RemoveKey(const std::string& key);

    // Each getter answers nothing when the key is absent or holds a value of another type.
    static std::optional<long long> GetInteger(const std::string& key);
    static std::optional<std::string> GetString(const std::string& key);
    // Nothing also when one element is not an integer.
    static std::optional<std::vector<long long>> GetIntegerArray(const std::string& key);
    // Elements that are not records are left out; fields of other types are dropped.
    static std::optional<std::vector<UserRecord>> GetRecordArray(const std::string& key);
    // Nothing also when one element is not a string.
    static std::optional<std::vector<std::string>> GetStringArray(const std::string& key);

    static void SetInteger(const std::string& key, long long value);
    static void SetString(const std::string& key, const std::string& value);
    static void SetIntegerArray(const std::string& key, const std::vector<long long>& values);
    static void SetRecordArray(const std::string& key, const std::vector<UserRecord>& records);
    static void SetStringArray(const std::string& key, const std::vector<std::string>& values);
};
