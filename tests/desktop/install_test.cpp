// `cmake --install` into a temporary prefix: every file the desktop needs is
// there, the menu entry and the AppStream data pass their validators, and the
// menu entry runs the installed launcher.

#include "install_helper.h"
#include "mpris_service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

using sollumo::test::filesBelow;
using sollumo::test::installTo;
using sollumo::test::runProgram;

namespace {

const QString kAppId = QStringLiteral("org.sollumo.sollumo");
const QString kEntry = QStringLiteral("share/applications/org.sollumo.sollumo.desktop");
const QString kMetainfo = QStringLiteral("share/metainfo/org.sollumo.sollumo.metainfo.xml");
const QString kSource = QStringLiteral(SOLLUMO_SOURCE_DIR);
const int kIconSizes[] = {16, 24, 32, 48, 128, 256};

QByteArray digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The [Desktop Entry] group's keys, string escapes undone.
std::map<QString, QString> readEntry(const QString& path)
{
    std::map<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    bool inGroup = false;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QStringLiteral("[Desktop Entry]");
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inGroup || eq <= 0)
            continue;
        QString value;
        const QString raw = line.mid(eq + 1);
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size()) {
                const QChar next = raw[++i];
                value += next == QLatin1Char('s')   ? QStringLiteral(" ")
                         : next == QLatin1Char('n') ? QStringLiteral("\n")
                         : next == QLatin1Char('t') ? QStringLiteral("\t")
                         : next == QLatin1Char('r') ? QStringLiteral("\r")
                                                    : QString(next);
            } else {
                value += raw[i];
            }
        }
        keys[line.left(eq)] = value;
    }
    return keys;
}

// The program an Exec line runs: its first argument, with the quoting of
// desktop entries undone.
QString execProgram(const QString& exec)
{
    QString program;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == QLatin1Char('%')) {
            // %% is a percent sign; anything else is a field code the
            // launcher would be handed in place of part of its path.
            const bool literal = i + 1 < exec.size() && exec[i + 1] == QLatin1Char('%');
            program += literal ? QStringLiteral("%") : QStringLiteral("<field code>");
            ++i;
        } else if (quoted && c == QLatin1Char('\\') && i + 1 < exec.size()) {
            program += exec[++i];
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char(' ')) {
            break;
        } else {
            program += c;
        }
    }
    return program;
}

struct Metainfo {
    QString id, launchable, releaseVersion;
};

Metainfo readMetainfo(const QString& path)
{
    Metainfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return info;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QStringLiteral("id"))
            info.id = xml.readElementText();
        else if (xml.name() == QStringLiteral("launchable"))
            info.launchable = xml.readElementText();
        else if (xml.name() == QStringLiteral("release"))
            info.releaseVersion = xml.attributes().value(QStringLiteral("version")).toString();
    }
    return info;
}

TEST(Install, PutsEveryFileInPlaceAndTheEntryRunsTheLauncher)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A prefix with a blank and a percent sign, both of which the Exec line
    // must quote.
    const QString prefix = root.filePath(QStringLiteral("my apps %u"));
    const auto install = installTo(prefix);
    ASSERT_TRUE(install.ok()) << install.output.toStdString();

    // What must be there, derived from the source tree.
    QStringList expected = {kEntry, kMetainfo, QStringLiteral("bin/sollumo-launch"),
                            QStringLiteral("share/man/man1/sollumo.1.gz"),
                            QStringLiteral("share/man/man1/sollumo-launch.1.gz")};
#ifdef SOLLUMO_HAS_PLAYER
    expected << QStringLiteral("bin/sollumo");
#endif
    const QString resource = kSource + QStringLiteral("/Resource");
    for (const QString& file : filesBelow(resource))
        expected << QStringLiteral("share/sollumo/Resource/") + file;
    for (int size : kIconSizes) {
        if (QFileInfo::exists(kSource + QStringLiteral("/resources/icons/sollumo-%1.png").arg(size)))
            expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId);
    }
    expected.sort();
    EXPECT_EQ(filesBelow(prefix), expected);

    for (const QString& file : filesBelow(resource)) {
        EXPECT_EQ(digest(prefix + QStringLiteral("/share/sollumo/Resource/") + file), digest(resource + QLatin1Char('/') + file))
            << file.toStdString();
    }
    for (int size : kIconSizes) {
        const QString icon = prefix + QStringLiteral("/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId);
        if (QFileInfo::exists(icon)) {
            EXPECT_EQ(QImage(icon).size(), QSize(size, size)) << icon.toStdString();
        }
    }
    for (const QString& program : {QStringLiteral("bin/sollumo-launch"), QStringLiteral("bin/sollumo")}) {
        const QFileInfo info(prefix + QLatin1Char('/') + program);
        if (info.exists()) {
            EXPECT_TRUE(info.isExecutable()) << program.toStdString();
        }
    }

    const QString entryPath = prefix + QLatin1Char('/') + kEntry;
    // Debian 12's validator (desktop-file-utils 0.26) predates version 1.5 of
    // the entry format, which brought SingleMainWindow: its complaint about
    // that key is the one it may make.
    const auto desktopCheck = runProgram(QStringLiteral("desktop-file-validate"), {entryPath});
    QStringList complaints = desktopCheck.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    complaints.removeIf([](const QString& line) { return line.contains(QStringLiteral("key \"SingleMainWindow\"")); });
    EXPECT_TRUE(complaints.isEmpty()) << desktopCheck.output.toStdString();
    auto entry = readEntry(entryPath);
    EXPECT_EQ(entry[QStringLiteral("Type")], QStringLiteral("Application"));
    EXPECT_EQ(entry[QStringLiteral("Name")], QStringLiteral("Sollumo"));
    EXPECT_EQ(entry[QStringLiteral("Categories")], QStringLiteral("AudioVideo;Audio;Player;"));
    EXPECT_EQ(entry[QStringLiteral("Icon")], kAppId);
    // A second start raises the running window instead of opening another.
    EXPECT_EQ(entry[QStringLiteral("SingleMainWindow")], QStringLiteral("true"));
    EXPECT_EQ(execProgram(entry[QStringLiteral("Exec")]), prefix + QStringLiteral("/bin/sollumo-launch"))
        << entry[QStringLiteral("Exec")].toStdString();

    const QString metainfoPath = prefix + QLatin1Char('/') + kMetainfo;
    const auto appstreamCheck = runProgram(QStringLiteral("appstreamcli"),
                                           {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                            QStringLiteral("--strict"), metainfoPath});
    EXPECT_TRUE(appstreamCheck.ok()) << appstreamCheck.output.toStdString();
    // The tree as a whole: the metadata's launchable names an installed entry.
    const auto treeCheck = runProgram(QStringLiteral("appstreamcli"),
                                      {QStringLiteral("validate-tree"), QStringLiteral("--no-net"),
                                       QStringLiteral("--strict"), prefix});
    EXPECT_TRUE(treeCheck.ok()) << treeCheck.output.toStdString();
    const Metainfo info = readMetainfo(metainfoPath);
    EXPECT_EQ(info.id, kAppId);
    EXPECT_EQ(info.launchable, QFileInfo(entryPath).fileName());
    EXPECT_EQ(info.releaseVersion, QStringLiteral("1.0.0.0"));
    // The media controls name the same entry, so shells show its name and icon.
    EXPECT_EQ(QString::fromLatin1(sollumo::mpris::MprisService::kDesktopEntry) + QStringLiteral(".desktop"),
              QFileInfo(entryPath).fileName());
}

TEST(Install, StagedInstallNamesTheFinalPlace)
{
    // A package build installs below DESTDIR; the entry must name where the
    // launcher ends up, not the staging folder.
    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    const auto install = installTo(QStringLiteral("/opt/sollumo"), stage.path());
    ASSERT_TRUE(install.ok()) << install.output.toStdString();
    EXPECT_TRUE(QFileInfo(stage.path() + QStringLiteral("/opt/sollumo/bin/sollumo-launch")).isExecutable());
    auto entry = readEntry(stage.path() + QStringLiteral("/opt/sollumo/") + kEntry);
    EXPECT_EQ(execProgram(entry[QStringLiteral("Exec")]), QStringLiteral("/opt/sollumo/bin/sollumo-launch"));
}

} // namespace
