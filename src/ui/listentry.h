#pragma once

#include "storage/databasemanager.h"

#include <QString>

// The text of a post's entry in the side lists: its title, cut to 30 characters, with the
// publish date as yyyy-MM-dd and, where not everyone may read it on the site, who may.
QString listEntryText(const DatabaseManager::ListedPost &post);

// The tool tip of that entry: the whole title, and on a line of its own the post's status
// with the mark the entry shows.
QString listEntryToolTip(const DatabaseManager::ListedPost &post);
