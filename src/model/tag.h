#pragma once

#include <QMetaType>
#include <QString>

// A tag: the local database id, or the WordPress term id when it came from the site.
class Tag
{
public:
    Tag() = default;
    Tag(int idValue, const QString &nameValue)
        : id(idValue)
        , name(nameValue)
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
