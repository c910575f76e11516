#pragma once

#include <QMetaType>
#include <QString>

// A tag: the local database id, or the WordPress term id when it came from the site.
class Tag
{
public:
    Tag() = default;
    Tag(int id, const QString &name)
        : id(id)
        , name(name)
    {
    }

    int getId() const { return id; }
    void setId(int value) { id = value; }
    QString getName() const { return name; }

private:
    int id = -1;
    QString name;
};

Q_DECLARE_METATYPE(Tag)
