#pragma once

// The application bundle: the information dictionary (Info.plist), resources by name and type,
// and string tables ("key" = "value"; files in <resources>/en.lproj/<Table>.strings).

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>

namespace platform {

class Bundle {
public:
    // The application's own bundle. Its resource folder is $SKERRIT_RESOURCES when set, else
    // the resources folder beside the program, else the source tree's resources folder.
    static Bundle &main();

    explicit Bundle(const QString &resourcePath);
    ~Bundle();
    Bundle(const Bundle &) = delete;
    Bundle &operator=(const Bundle &) = delete;

    QString resourcePath() const;

    QVariantMap infoDictionary() const;
    QVariant objectForInfoDictionaryKey(const QString &key) const;
    QString bundleIdentifier() const;

    // Path of the resource "name.type" (type may be empty), optionally in a subfolder; empty
    // when there is none.
    QString pathForResource(const QString &name, const QString &type, const QString &subdirectory = {}) const;

    // The string of key in table (default "Localizable"); when missing, value when not empty,
    // else the key itself.
    QString localizedString(const QString &key, const QString &value = {}, const QString &table = {}) const;

    // Parses the text of a strings file; malformed input yields what parsed before the fault.
    static QHash<QString, QString> parseStrings(const QByteArray &bytes);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Shorthand for the main bundle's Localizable table.
QString localized(const QString &key);

} // namespace platform
