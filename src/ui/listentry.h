#pragma once

#include "storage/databasemanager.h"

#include <QString>

// The text of a post's entry in the side lists: its title, cut to 30 characters, with the
// publish date as yyyy-MM-dd and, where not everyone may read it on the site, who may.
QString listEntryText(const DatabaseManager::ListedPost &post);
