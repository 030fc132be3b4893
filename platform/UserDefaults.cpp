/*
 * Keeps typed values under text keys in one JSON file, reached through a QSettings object made
 * anew for each access. File contents pass through ReadJsonSettings and FromJson into variants,
 * whose exact type a getter tests before unpacking them. Setters wrap their value in a variant,
 * and Store passes it to QSettings, which saves through WriteJsonSettings. Both sides must agree
 * on the types: integers travel as qlonglong, arrays as QVariantList and records as QVariantMap.
 * The override path is shared state behind a mutex, and a new path counts from the next access.
 */
#include "UserDefaults.h"

#include <QDir>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

#include <cmath>
#include <mutex>

namespace
{

std::mutex g_pathMutex;
std::string g_overridePath;

// The size is passed along, so a text with a zero byte inside is not cut there.
QString ToQ(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQ(const QString& text)
{
    return text.toUtf8().toStdString();
}

// JSON keeps numbers and texts apart; whole numbers come back as integers so that their type
// survives a round trip.
QVariant FromJson(const QJsonValue& value)
{
    switch (value.type())
    {
        case QJsonValue::Bool: return value.toBool();
        case QJsonValue::Double:
        {
            const double number = value.toDouble();
            // 3.0 becomes the integer 3, while 2.5 stays a double. The bound lies just under 2^53
            // (about 9.007e15), up to which a double holds whole numbers exactly; larger ones stay
            // doubles.
            if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15)
                return static_cast<qlonglong>(value.toInteger(static_cast<qint64>(number)));
            return number;
        }
        case QJsonValue::String: return value.toString();
        case QJsonValue::Array:
        {
            QVariantList list;
            for (const QJsonValue& element : value.toArray())
                list.append(FromJson(element));
            return list;
        }
        case QJsonValue::Object:
        {
            QVariantMap map;
            // The named copy gives begin() and end() the same object to walk.
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                map.insert(it.key(), FromJson(it.value()));
            return map;
        }
        // A JSON null ends here as an invalid variant, which HasKey answers like an absent key.
        default: return QVariant();
    }
}

bool ReadJsonSettings(QIODevice& device, QSettings::SettingsMap& map)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(device.readAll(), &error);
    // An array at the top level parses without error, so the object test is needed as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    // Each top-level member is one key; a nested object stays a single map value and is not spread
    // into QSettings groups.
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), FromJson(it.value()));
    return true;
}

bool WriteJsonSettings(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return device.write(text) == text.size();
}

QSettings::Format JsonFormat()
{
    // The static registers the format once per process; registering on each call would use up Qt's
    // limited custom formats.
    static const QSettings::Format format = QSettings::registerFormat("json", ReadJsonSettings, WriteJsonSettings);
    return format;
}

QVariant Value(const std::string& key)
{
    QSettings settings(ToQ(UserDefaults::FilePath()), JsonFormat());
    return settings.value(ToQ(key));
}

void Store(const std::string& key, const QVariant& value)
{
    QSettings settings(ToQ(UserDefaults::FilePath()), JsonFormat());
    // An invalid variant means removal, which is how RemoveKey works.
    if (value.isValid())
        settings.setValue(ToQ(key), value);
    else
        settings.remove(ToQ(key));
    // Writes the change out before the setter returns.
    settings.sync();
}

// Tests the stored type, not convertibility: QVariant would gladly turn the text "7" into 7.
bool IsInteger(const QVariant& value)
{
    return value.typeId() == QMetaType::LongLong;
}

} // namespace

std::string UserDefaults::FilePath()
{
    {
        // The path is copied out under the lock, which is released before Qt is asked for the
        // standard folder.
        std::lock_guard<std::mutex> lock(g_pathMutex);
        if (!g_overridePath.empty())
            return g_overridePath;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return FromQ(folder + QStringLiteral("/Vistrel/Vistrel.json"));
}

void UserDefaults::SetFilePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_overridePath = path;
}

bool UserDefaults::HasKey(const std::string& key)
{
    return Value(key).isValid();
}

void UserDefaults::RemoveKey(const std::string& key)
{
    Store(key, QVariant());
}

std::optional<long long> UserDefaults::GetInteger(const std::string& key)
{
    const QVariant value = Value(key);
    if (!IsInteger(value))
        return std::nullopt;
    return value.toLongLong();
}

std::optional<std::string> UserDefaults::GetString(const std::string& key)
{
    const QVariant value = Value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return FromQ(value.toString());
}

std::optional<std::vector<long long>> UserDefaults::GetIntegerArray(const std::string& key)
{
    const QVariant value = Value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    std::vector<long long> result;
    for (const QVariant& element : value.toList())
    {
        // One wrong element voids the whole array: [1, 2.5] gives nothing, whereas [] gives an
        // empty vector.
        if (!IsInteger(element))
            return std::nullopt;
        result.push_back(element.toLongLong());
    }
    return result;
}

std::optional<std::vector<UserRecord>> UserDefaults::GetRecordArray(const std::string& key)
{
    const QVariant value = Value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    std::vector<UserRecord> result;
    for (const QVariant& element : value.toList())
    {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        UserRecord record;
        const QVariantMap map = element.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
        {
            if (IsInteger(it.value()))
                record[FromQ(it.key())] = static_cast<long long>(it.value().toLongLong());
            else if (it.value().typeId() == QMetaType::QString)
                record[FromQ(it.key())] = FromQ(it.value().toString());
        }
        // A record is kept even when none of its fields were usable: [{}, 5, {"a": 1, "b": true}]
        // gives an empty record and one with a = 1.
        result.push_back(std::move(record));
    }
    return result;
}

void UserDefaults::SetInteger(const std::string& key, long long value)
{
    // The cast fixes the variant's type as LongLong, the one IsInteger accepts.
    Store(key, QVariant(static_cast<qlonglong>(value)));
}

void UserDefaults::SetString(const std::string& key, const std::string& value)
{
    Store(key, QVariant(ToQ(value)));
}

void UserDefaults::SetIntegerArray(const std::string& key, const std::vector<long long>& values)
{
    QVariantList list;
    for (long long value : values)
        list.append(QVariant(static_cast<qlonglong>(value)));
    // An empty list is still a valid variant, so Store keeps the key instead of removing it.
    Store(key, list);
}

void UserDefaults::SetRecordArray(const std::string& key, const std::vector<UserRecord>& records)
{
    QVariantList list;
    for (const UserRecord& record : records)
    {
        QVariantMap map;
        for (const auto& [name, field] : record)
        {
            if (const long long* number = std::get_if<long long>(&field))
                map.insert(ToQ(name), QVariant(static_cast<qlonglong>(*number)));
            else
                map.insert(ToQ(name), QVariant(ToQ(std::get<std::string>(field))));
        }
        list.append(map);
    }
    Store(key, list);
}

std::optional<std::vector<std::string>> UserDefaults::GetStringArray(const std::string& key)
{
    const QVariant value = Value(key);
    // Qt has a separate type for lists of strings; toList turns either kind into variants.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    std::vector<std::string> result;
    for (const QVariant& element : value.toList())
    {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        result.push_back(FromQ(element.toString()));
    }
    return result;
}

void UserDefaults::SetStringArray(const std::string& key, const std::vector<std::string>& values)
{
    QVariantList list;
    for (const std::string& value : values)
        list.append(QVariant(ToQ(value)));
    Store(key, list);
}
