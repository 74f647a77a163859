// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/dialogs.h"

#include <QDialog>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace pdgconv::test {

// Dialogs that answer from a script and never block.
class FakeDialogs final : public Dialogs {
public:
    // The start name is recorded even when the script has run out and the answer is a cancel.
    std::optional<QStringList> OpenFiles(QWidget*, const QString& startName) override
    {
        openStartNames.push_back(startName);
        return Next(openAnswers);
    }
    std::optional<QString> PickFolder(QWidget*, const QString& title) override
    {
        pickTitles.push_back(title);
        return Next(folderAnswers);
    }
    void ShowError(QWidget*, const QString& title, const QString& text) override
    {
        errors.push_back({title.toStdString(), text.toStdString()});
    }
    void ShowMessage(QWidget*, const QString& text) override { messages.push_back(text.toStdString()); }
    // show() returns at once, so whileModal is where a test acts on the dialog while it is
    // visible. Without it the dialog is shown and hidden straight away.
    void ShowModal(QDialog& dialog) override
    {
        ++modals;
        dialog.show();
        if (whileModal)
            whileModal(dialog);
        dialog.hide();
    }

    // Tests queue answers before the action that asks for them, and they are used in the order
    // queued. A queued nullopt is a cancel too.
    std::deque<std::optional<QStringList>> openAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    std::vector<QString> openStartNames, pickTitles;
    std::vector<std::pair<std::string, std::string>> errors;
    std::vector<std::string> messages;
    int modals = 0;
    std::function<void(QDialog&)> whileModal;

private:
    // The next scripted answer; none left counts as a cancel.
    template <class T>
    static std::optional<T> Next(std::deque<std::optional<T>>& answers)
    {
        if (answers.empty())
            return std::nullopt;
        std::optional<T> answer;
        // The swap moves the answer out before pop_front destroys its slot.
        answer.swap(answers.front());
        answers.pop_front();
        return answer;
    }
};

} // namespace pdgconv::test
