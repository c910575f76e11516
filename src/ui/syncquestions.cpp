/*
 * Builds and runs the modal questions a sync puts to the user when the site's copy of a post
 * differs from what this computer knows, and turns each pressed button into the caller's enum or
 * bool. Two of the three questions go through ask, which renames standard buttons so that Esc and
 * the default still mean cancel.
 */
#include "syncquestions.h"

#include "model/post.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <initializer_list>
#include <utility>

namespace {

QString tr(const char *text)
{
    // Looks texts up in the main window's context, so these free functions share its translations.
    return QCoreApplication::translate("Quillmate", text);
}

// Asks with standard buttons named for the choices, so that Esc still means cancel, which is
// also the default. Returns the button pressed.
int ask(QWidget *parent, const QString &title, const QString &text,
    std::initializer_list<std::pair<QMessageBox::StandardButton, QString>> choices)
{
    // OR-ing every button in first makes the box create each one, so button() below finds it to
    // rename.
    QMessageBox::StandardButtons buttons;
    for (const auto &choice : choices)
        buttons |= choice.first;
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    for (const auto &choice : choices)
        box.button(choice.first)->setText(choice.second);
    box.setDefaultButton(QMessageBox::Cancel);
    // Plain text shows a post title or site label that holds markup as written.
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

} // namespace

namespace SyncQuestions {

ConflictChoice askAboutConflict(QWidget *parent, const Post &local, const Post &siteVersion)
{
    const int answer = ask(parent, tr("站点上的文章已更改"),
        tr("文章“%1”在上次获取之后已在站点上被修改（站点修改时间：%2）。\n\n"
           "覆盖站点版本：用本机的内容替换站点上的文章。\n"
           "使用站点版本：把站点上的内容载入编辑器，替换本机的内容。\n"
           "取消：两边都保持不变。")
            .arg(local.getTitle(),
                siteVersion.getSiteModified().toLocalTime().toString(
                    QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
        { { QMessageBox::Yes, tr("覆盖站点版本") }, { QMessageBox::No, tr("使用站点版本") },
            { QMessageBox::Cancel, tr("取消") } });
    // Closing the box or pressing Esc gives Cancel, as does any other result.
    switch (answer) {
    case QMessageBox::Yes:
        return ConflictChoice::Overwrite;
    case QMessageBox::No:
        return ConflictChoice::TakeSite;
    default:
        return ConflictChoice::Cancel;
    }
}

bool askToCreateAnew(QWidget *parent, const Post &local)
{
    // Built without ask because its buttons are Yes and No, with no Cancel for ask's default; No
    // is the default, so Enter alone does not resend.
    QMessageBox box(QMessageBox::Question, tr("站点上的文章已不存在"),
        tr("文章“%1”已在站点上被删除（远程ID: %2），本机的内容保持不变。\n\n"
           "是否把它作为新文章重新发送到站点？")
            .arg(local.getTitle())
            .arg(local.getRemoteId()),
        QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

DeleteChoice askToDeleteWithSiteCopy(QWidget *parent, const QString &siteLabel)
{
    const int answer = ask(parent, tr("确认删除"),
        tr("您确定要删除这篇文章吗？本机的副本删除后无法恢复，这篇文章也会从站点 %1 "
           "移到回收站。")
            .arg(siteLabel),
        { { QMessageBox::Yes, tr("删除") }, { QMessageBox::Discard, tr("仅删除本机副本") },
            { QMessageBox::Cancel, tr("取消") } });
    switch (answer) {
    case QMessageBox::Yes:
        return DeleteChoice::Everywhere;
    // Discard is only a standard button chosen to carry the local-only choice; its text is set by
    // ask.
    case QMessageBox::Discard:
        return DeleteChoice::LocalOnly;
    default:
        return DeleteChoice::Cancel;
    }
}

} // namespace SyncQuestions
