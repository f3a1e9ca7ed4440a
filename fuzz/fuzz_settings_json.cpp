// The settings JSON inside note files: any text must load without crashing, and whatever a
// record holds afterwards must write valid, finite JSON that loads back to the same JSON.
//
// fuzz-max-len: 4096
// fuzz-seeds: fuzz/seeds/settings_json

#include "app/storage/DataModel.h"
#include "platform/foundation/Json.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
QGuiApplication *app = nullptr;
QTemporaryDir *home = nullptr;

// Recurses through maps and lists. Over a QVariantMap, std::all_of visits the values and not the
// keys; an empty container passes.
bool allFinite(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
        return std::isfinite(v.toDouble());
    case QMetaType::QVariantMap: {
        const QVariantMap m = v.toMap();
        return std::all_of(m.cbegin(), m.cend(), allFinite);
    }
    case QMetaType::QVariantList: {
        const QVariantList l = v.toList();
        return std::all_of(l.cbegin(), l.cend(), allFinite);
    }
    default:
        return true;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/skerrit-fuzz-XXXXXX"));
    const QByteArray h = home->path().toLocal8Bit();
    // The environment has to be in place before QGuiApplication is built: Qt picks its platform
    // plugin in that constructor, and paths looked up under the home directory should already lead
    // into the temporary one.
    setenv("HOME", h.constData(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (h + "/data").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &type : {RTFDocumentType, FolderDocumentType}) {
        std::unique_ptr<DataModel> model = DataModel::defaultModelForType(type);
        // fromUtf8() puts replacement characters where the bytes are not valid UTF-8, so the
        // loader is given a string for any input.
        model->loadFromJsonString(QString::fromUtf8(bytes));
        const QByteArray json = model->jsonData();
        const std::optional<QVariant> parsed = platform::Json::parse(json);
        // The tests run left to right, so parsed is dereferenced only once it is known to hold a
        // value.
        if (!parsed || parsed->typeId() != QMetaType::QVariantMap || !allFinite(*parsed)) {
            std::fprintf(stderr, "bad output: %s\n", json.constData());
            std::abort();
        }
        std::unique_ptr<DataModel> again = DataModel::defaultModelForType(type);
        again->loadFromJsonData(json);
        // Compares bytes and not trees, so key order and number formatting must also settle after
        // one write. The first load went through loadFromJsonString() and this one through
        // loadFromJsonData(), which exercises both.
        if (again->jsonData() != json) {
            std::fprintf(stderr, "not stable:\n%s\n%s\n", json.constData(), again->jsonData().constData());
            std::abort();
        }
    }
    return 0;
}
