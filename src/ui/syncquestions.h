#pragma once

class Post;
class QString;
class QWidget;

// The questions a sync puts to the user when the site's copy of a post is not what this
// computer last saw. Each box names its choices in its buttons; nothing is sent or stored here.
namespace SyncQuestions {

enum class ConflictChoice { Overwrite, TakeSite, Cancel };
enum class DeleteChoice { Everywhere, LocalOnly, Cancel };

// The site's copy was changed after it was fetched: overwrite it, take it into the editor, or
// leave both as they are.
ConflictChoice askAboutConflict(QWidget *parent, const Post &local, const Post &siteVersion);
// The site's copy is gone: whether to send the post to the site as a new one.
bool askToCreateAnew(QWidget *parent, const Post &local);
// The post has a copy on the site named by siteLabel: delete both (the site's goes to its
// trash), only the one on this computer, or neither.
DeleteChoice askToDeleteWithSiteCopy(QWidget *parent, const QString &siteLabel);

} // namespace SyncQuestions
