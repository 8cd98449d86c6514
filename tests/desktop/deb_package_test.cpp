// `cpack -G DEB` on this build: the package holds exactly what `cmake
// --install` puts under /usr plus Debian's documentation files, its control
// fields name the dependencies computed from the binaries and the run-time
// packages, its menu entry runs the launcher under /usr, and lintian finds
// no error in it. One package is built and every check reads it.

#include "install_helper.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using sollumo::test::filesBelow;
using sollumo::test::installTo;
using sollumo::test::runProgram;

namespace {

const QString kPackageFile = QStringLiteral("sollumo_" SOLLUMO_VERSION "_amd64.deb");

QString field(const QString& deb, const QString& name)
{
    const auto run = runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, name});
    return run.ok() ? run.output.trimmed() : QStringLiteral("<dpkg-deb failed: %1>").arg(run.output);
}

// The package names of a Depends field, without versions or alternatives.
QStringList dependencyNames(const QString& depends)
{
    QStringList names;
    for (const QString& entry : depends.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        for (const QString& alternative : entry.split(QLatin1Char('|')))
            names << alternative.section(QLatin1Char('('), 0, 0).trimmed();
    }
    return names;
}

// Tags lintian may still report, each with the reason it stays (none now).
const std::set<QString> kAcceptedWarnings = {};

TEST(DebPackage, HoldsTheInstallUnderUsrWithItsDependenciesAndPassesLintian)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const auto build = runProgram(QStringLiteral(SOLLUMO_CPACK_COMMAND),
                                  {QStringLiteral("--config"), QStringLiteral(SOLLUMO_BUILD_DIR "/CPackConfig.cmake"),
                                   QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path()},
                                  QProcessEnvironment::systemEnvironment(), QStringLiteral(SOLLUMO_BUILD_DIR));
    ASSERT_TRUE(build.ok()) << build.output.toStdString();
    const QString deb = out.filePath(kPackageFile);
    ASSERT_TRUE(QFile::exists(deb)) << build.output.toStdString();

    // Control fields.
    EXPECT_EQ(field(deb, QStringLiteral("Package")), QStringLiteral("sollumo"));
    EXPECT_EQ(field(deb, QStringLiteral("Version")), QStringLiteral(SOLLUMO_VERSION));
    EXPECT_EQ(field(deb, QStringLiteral("Architecture")), QStringLiteral("amd64"));
    EXPECT_EQ(field(deb, QStringLiteral("Section")), QStringLiteral("sound"));
    EXPECT_TRUE(field(deb, QStringLiteral("Maintainer")).contains(QLatin1Char('@')));
    const QStringList depends = dependencyNames(field(deb, QStringLiteral("Depends")));
    for (const char* needed : {// computed from the binaries
                               "libc6", "libqt6widgets6", "libqt6dbus6", "libgstreamer1.0-0",
                               // needed at run time without being linked
                               "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good", "gstreamer1.0-libav",
                               "fonts-wine", "qt6-wayland"}) {
        EXPECT_TRUE(depends.contains(QLatin1String(needed))) << needed << " missing from " << depends.join(", ").toStdString();
    }
    // Every name is a real package: the build machine has them all.
    const auto known = runProgram(QStringLiteral("dpkg-query"), QStringList{QStringLiteral("-W")} + depends);
    EXPECT_TRUE(known.ok()) << known.output.toStdString();

    // Sound: the ALSA output stays for machines without a sound server; the
    // PulseAudio output, which speaks to PulseAudio and to PipeWire's
    // compatible server, is recommended by its own name and comes for sure
    // with the package that holds it (in Debian 12, plugins-good).
    EXPECT_TRUE(depends.contains(QStringLiteral("gstreamer1.0-alsa"))) << depends.join(", ").toStdString();
    const QStringList recommends = dependencyNames(field(deb, QStringLiteral("Recommends")));
    EXPECT_TRUE(recommends.contains(QStringLiteral("gstreamer1.0-pulseaudio"))) << recommends.join(", ").toStdString();
    const auto owner = runProgram(QStringLiteral("dpkg-query"),
                                  {QStringLiteral("--search"), QStringLiteral("*/gstreamer-1.0/libgstpulseaudio.so")});
    ASSERT_TRUE(owner.ok()) << owner.output.toStdString();
    const QString pulsePackage = owner.output.section(QLatin1Char(':'), 0, 0).trimmed();
    EXPECT_TRUE(depends.contains(pulsePackage) || recommends.contains(pulsePackage)) << pulsePackage.toStdString();
    EXPECT_TRUE(field(deb, QStringLiteral("Description")).contains(QStringLiteral("desktop's sound server")));

    // Contents: what `cmake --install` stages for /usr, and Debian's two files.
    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    const auto install = installTo(QStringLiteral("/usr"), stage.path());
    ASSERT_TRUE(install.ok()) << install.output.toStdString();
    QStringList expected = filesBelow(stage.path());
    expected << QStringLiteral("usr/share/doc/sollumo/changelog.gz") << QStringLiteral("usr/share/doc/sollumo/copyright");
    expected.sort();
    const QString unpacked = out.filePath(QStringLiteral("unpacked"));
    const auto extract = runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), deb, unpacked});
    ASSERT_TRUE(extract.ok()) << extract.output.toStdString();
    EXPECT_EQ(filesBelow(unpacked), expected);

    // Owned by root, programs executable, nothing else writable but by root.
    const auto listing = runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
    ASSERT_TRUE(listing.ok()) << listing.output.toStdString();
    for (const QString& line : listing.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList columns = line.simplified().split(QLatin1Char(' '));
        ASSERT_GE(columns.size(), 6) << line.toStdString();
        EXPECT_EQ(columns[1], QStringLiteral("root/root")) << line.toStdString();
        const QString path = columns[5];
        const QString expectedMode = path.endsWith(QLatin1Char('/')) || path.startsWith(QStringLiteral("./usr/bin/"))
                                         ? QStringLiteral("rwxr-xr-x")
                                         : QStringLiteral("rw-r--r--");
        EXPECT_EQ(columns[0].mid(1), expectedMode) << line.toStdString();
    }

    // The licence: MIT, named as Debian's machine-readable format names it.
    QFile copyright(unpacked + QStringLiteral("/usr/share/doc/sollumo/copyright"));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    const QByteArray terms = copyright.readAll();
    EXPECT_TRUE(terms.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    EXPECT_TRUE(terms.contains("\nLicense: Expat\n Permission is hereby granted, free of charge,")) << terms.constData();
    EXPECT_TRUE(terms.contains("\nCopyright: 2026 the Sollumo developers\n"));

    // The menu entry runs the launcher where the package puts it.
    QFile entry(unpacked + QStringLiteral("/usr/share/applications/org.sollumo.sollumo.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nExec=/usr/bin/sollumo-launch\n"));

    if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
        GTEST_SKIP() << "lintian is not installed (scripts/packages/test.txt lists it)";
    const auto lint = runProgram(QStringLiteral("lintian"), {QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb});
    static const QRegularExpression tagLine(QStringLiteral("^([EW]): sollumo: ([a-z0-9-]+)"),
                                            QRegularExpression::MultilineOption);
    for (auto it = tagLine.globalMatch(lint.output); it.hasNext();) {
        const auto match = it.next();
        EXPECT_TRUE(match.captured(1) == QStringLiteral("W") && kAcceptedWarnings.count(match.captured(2)))
            << "lintian: " << match.captured(0).toStdString();
    }
    EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();
}

} // namespace
