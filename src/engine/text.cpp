#include "engine/text.h"

#include <algorithm>

// A plain string behind the value's interface. It already has the semantics the callers rely
// on (immutable, shared, thread-safe copies) and stands in until the balanced piece tree
// replaces it; only its costs differ.
struct Text::Storage {
    QString text;
};

namespace {
std::shared_ptr<const Text::Storage> emptyStorage()
{
    static const auto empty = std::make_shared<const Text::Storage>();
    return empty;
}

qsizetype clampTo(qsizetype value, qsizetype low, qsizetype high)
{
    return std::clamp(value, low, high);
}
} // namespace

Text::Text() : m_storage(emptyStorage()) {}
Text::Text(QStringView text) : m_storage(std::make_shared<const Storage>(Storage{text.toString()}))
{}
Text::Text(std::shared_ptr<const Storage> storage) : m_storage(std::move(storage)) {}
Text::~Text() = default;
Text::Text(const Text &) = default;
Text::Text(Text &&other) noexcept : m_storage(std::move(other.m_storage))
{
    other.m_storage = emptyStorage();
}
Text &Text::operator=(const Text &) = default;
Text &Text::operator=(Text &&other) noexcept
{
    m_storage.swap(other.m_storage);
    return *this;
}

qsizetype Text::size() const
{
    return m_storage->text.size();
}

char16_t Text::at(qsizetype position) const
{
    return m_storage->text.at(position).unicode();
}

QString Text::mid(qsizetype position, qsizetype length) const
{
    const qsizetype start = clampTo(position, 0, size());
    return m_storage->text.mid(start, clampTo(length, 0, size() - start));
}

QString Text::toString() const
{
    return m_storage->text;
}

qsizetype Text::lineCount() const
{
    return m_storage->text.count(u'\n') + 1;
}

qsizetype Text::lineStart(qsizetype line) const
{
    if (line <= 0)
        return 0;
    const QString &s = m_storage->text;
    qsizetype pos = 0;
    for (qsizetype i = 0; i < line; ++i) {
        const qsizetype next = s.indexOf(u'\n', pos);
        if (next < 0)
            return s.size();
        pos = next + 1;
    }
    return pos;
}

qsizetype Text::lineLength(qsizetype line) const
{
    const qsizetype start = lineStart(line);
    const qsizetype end = m_storage->text.indexOf(u'\n', start);
    return (end < 0 ? size() : end) - start;
}

qsizetype Text::lineAt(qsizetype position) const
{
    return QStringView(m_storage->text).first(clampTo(position, 0, size())).count(u'\n');
}

Text Text::replaced(qsizetype position, qsizetype removed, QStringView inserted) const
{
    const qsizetype start = clampTo(position, 0, size());
    const qsizetype count = clampTo(removed, 0, size() - start);
    QString result = m_storage->text;
    result.replace(start, count, inserted.toString());
    return Text(std::make_shared<const Storage>(Storage{std::move(result)}));
}

Text Text::slice(qsizetype position, qsizetype length) const
{
    return Text(mid(position, length));
}

Text Text::concatenated(const std::vector<Text> &parts)
{
    QString all;
    for (const Text &part : parts)
        all += part.m_storage->text;
    return Text(std::make_shared<const Storage>(Storage{std::move(all)}));
}

void Text::forEachSpan(qsizetype position, qsizetype length,
                       const std::function<bool(QStringView)> &visit) const
{
    const qsizetype start = clampTo(position, 0, size());
    const qsizetype count = clampTo(length, 0, size() - start);
    if (count > 0)
        visit(QStringView(m_storage->text).sliced(start, count));
}

qsizetype Text::indexOf(QStringView pattern, qsizetype from) const
{
    if (pattern.isEmpty())
        return -1;
    return QStringView(m_storage->text).indexOf(pattern, clampTo(from, 0, size()));
}

bool Text::contentEquals(const Text &other) const
{
    return m_storage == other.m_storage || m_storage->text == other.m_storage->text;
}

bool Text::contentEquals(QStringView other) const
{
    return QStringView(m_storage->text) == other;
}

struct Text::Builder::State {
    QString text;
    qsizetype reserved = 0;
};

Text::Builder::Builder() : m_state(std::make_unique<State>()) {}
Text::Builder::~Builder() = default;

void Text::Builder::append(QStringView text)
{
    m_state->text.append(text);
}

void Text::Builder::append(char16_t c)
{
    m_state->text.append(QChar(c));
}

char16_t *Text::Builder::reserve(qsizetype n)
{
    m_state->reserved = m_state->text.size();
    m_state->text.resize(m_state->reserved + n);
    return reinterpret_cast<char16_t *>(m_state->text.data()) + m_state->reserved;
}

void Text::Builder::commit(qsizetype written)
{
    m_state->text.resize(m_state->reserved + written);
}

void Text::Builder::chop(qsizetype n)
{
    m_state->text.chop(n);
}

qsizetype Text::Builder::size() const
{
    return m_state->text.size();
}

char16_t Text::Builder::at(qsizetype position) const
{
    return m_state->text.at(position).unicode();
}

Text Text::Builder::finish()
{
    Text result(std::make_shared<const Storage>(Storage{std::move(m_state->text)}));
    m_state->text = QString();
    return result;
}

struct Text::SpanReader::State {
    const Text *text;
    qsizetype position;
};

Text::SpanReader::SpanReader(const Text &text, qsizetype from)
    : m_state(std::make_unique<State>(State{&text, clampTo(from, 0, text.size())}))
{}
Text::SpanReader::~SpanReader() = default;

QStringView Text::SpanReader::next()
{
    const QString &all = m_state->text->m_storage->text;
    const QStringView rest = QStringView(all).sliced(m_state->position);
    m_state->position = all.size();
    return rest;
}
