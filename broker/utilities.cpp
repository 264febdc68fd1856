#include "broker/utilities.h"

#include "wire/text.h"

#include <stdexcept>

namespace {

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) {
            return false;
        }
    }
    return true;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

struct Group
{
    Group(TRegRoot root, const QString &key) : settings(OpenSettings(root))
    {
        settings->beginGroup(SettingsGroup(key));
    }
    std::unique_ptr<QSettings> settings;
};

} // namespace

QString Piece(const QString &text, const QString &delimiter, int first, int last)
{
    // The delimiters in use are ASCII, so cutting the UTF-8 form never splits a character.
    return fromUtf8(wire::Piece(utf8(text), utf8(delimiter), first, last));
}

QString Translate(const QString &text, const QString &source, const QString &target)
{
    // Byte-wise translation is exact when both alphabets are ASCII: the bytes
    // of other characters are all above 0x7f and pass unchanged.
    if (!isAscii(source) || !isAscii(target)) {
        throw std::invalid_argument("Translate: the alphabets must be ASCII");
    }
    return fromUtf8(wire::Translate(utf8(text), source.toStdString(), target.toStdString()));
}

QString ReadRegData(TRegRoot root, const QString &key, const QString &name)
{
    Group group(root, key);
    return group.settings->value(name).toString();
}

void WriteRegData(TRegRoot root, const QString &key, const QString &name, const QString &value)
{
    Group group(root, key);
    if (group.settings->isWritable()) {
        group.settings->setValue(name, value);
    }
}

void DeleteRegData(TRegRoot root, const QString &key, const QString &name)
{
    if (name.isEmpty()) {
        return; // an empty name would remove the whole key
    }
    Group group(root, key);
    if (group.settings->isWritable()) {
        group.settings->remove(name);
    }
}

QString ReadRegDataDefault(TRegRoot root, const QString &key, const QString &name,
                           const QString &defaultValue)
{
    Group group(root, key);
    const QString value = group.settings->value(name).toString();
    if (!value.isEmpty()) {
        return value;
    }
    // Written once: writing the same value again costs a locked rewrite of
    // the whole file, with a flush to disk, on every start.
    const bool stored = group.settings->contains(name) && value == defaultValue;
    if (!stored && group.settings->isWritable()) {
        group.settings->setValue(name, defaultValue);
    }
    return defaultValue;
}

void GetRegValueNames(TRegRoot root, const QString &key, QStringList &names)
{
    // Read from the top: inside the group QSettings misses keys when a
    // hand-edited file holds the group both as a section of its own and as
    // keys of a parent section.
    const auto settings = OpenSettings(root);
    const QString prefix = SettingsGroup(key) + QLatin1Char('/');
    names.clear();
    for (const QString &name : settings->allKeys()) {
        if (name.startsWith(prefix) && !name.mid(prefix.size()).contains(QLatin1Char('/'))) {
            names << name.mid(prefix.size());
        }
    }
}

std::string ForTerminal(const QString &text)
{
    static const char kHex[] = "0123456789abcdef";
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString safe;
    safe.reserve(lines.size());
    for (const QChar c : lines) {
        const char16_t u = c.unicode();
        const bool control = (u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7f && u <= 0x9f);
        if (control) {
            safe += QLatin1String("\\x") + QLatin1Char(kHex[u >> 4]) + QLatin1Char(kHex[u & 0xf]);
        } else {
            safe += c;
        }
    }
    return safe.toStdString();
}
