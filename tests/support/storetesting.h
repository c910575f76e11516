#pragma once

#include <QString>
#include <QStringList>

// What the store tests do to the store's file behind its back.
namespace StoreTesting {

// The site a new store file starts with; a test of one site keeps its posts and terms there.
constexpr int firstSite = 1;

// Builds a database file the way an older installation (or a foreign program) left it, on a
// connection of its own that is gone before the store opens the file; the folder is made as
// needed. Empty on success, else what failed.
QString writeFile(const QString &path, const QStringList &statements);

// Reads the first column of a statement on the store's own (default) connection; a failure
// gives one value, "failed: " and the driver's reason.
QStringList column(const QString &statement);

// What the store logs as it brings an older posts table up to date: "添加<column>列到posts表"
// for each column it adds, in the order it adds them, from the column named on.
QStringList postColumnsAddedFrom(const char *firstMissing);

} // namespace StoreTesting
