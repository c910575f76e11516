#include "syncquestions.h"

#include "model/post.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Quillmate", text);
}

} // namespace

namespace SyncQuestions {

ConflictChoice askAboutConflict(QWidget *parent, const Post &local, const Post &siteVersion)
{
    QMessageBox box(QMessageBox::Question, tr("站点上的文章已更改"),
        tr("文章“%1”在上次获取之后已在站点上被修改（站点修改时间：%2）。\n\n"
           "覆盖站点版本：用本机的内容替换站点上的文章。\n"
           "使用站点版本：把站点上的内容载入编辑器，替换本机的内容。\n"
           "取消：两边都保持不变。")
            .arg(local.getTitle(),
                siteVersion.getSiteModified().toLocalTime().toString(
                    QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    // Standard buttons with the choices' names, so that Esc still means cancel.
    box.button(QMessageBox::Yes)->setText(tr("覆盖站点版本"));
    box.button(QMessageBox::No)->setText(tr("使用站点版本"));
    box.button(QMessageBox::Cancel)->setText(tr("取消"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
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
    QMessageBox box(QMessageBox::Question, tr("确认删除"),
        tr("您确定要删除这篇文章吗？本机的副本删除后无法恢复，这篇文章也会从站点 %1 "
           "移到回收站。")
            .arg(siteLabel),
        QMessageBox::Yes | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.button(QMessageBox::Yes)->setText(tr("删除"));
    box.button(QMessageBox::Discard)->setText(tr("仅删除本机副本"));
    box.button(QMessageBox::Cancel)->setText(tr("取消"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return DeleteChoice::Everywhere;
    case QMessageBox::Discard:
        return DeleteChoice::LocalOnly;
    default:
        return DeleteChoice::Cancel;
    }
}

} // namespace SyncQuestions
