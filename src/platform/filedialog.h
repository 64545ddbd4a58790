#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <utility>

// The common Open and Save As dialogs.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    // Files of these names are left out of the dialogs' lists (files of the program's own that
    // are no document); folders are always listed.
    void setHiddenNames(std::function<bool(QStringView name)> hidden)
    {
        m_hidden = std::move(hidden);
    }
    bool isHiddenName(QStringView name) const { return m_hidden && m_hidden(name); }
    // filter is "description|pattern|description|pattern..." and filterIndex chooses the pair
    // shown first, counting from 1. Gives the chosen full path, or an empty text when cancelled.
    virtual QString showOpen(const QString &filter, int filterIndex) = 0;
    virtual QString showSave(const QString &filter, int filterIndex) = 0;

private:
    std::function<bool(QStringView)> m_hidden;
};
