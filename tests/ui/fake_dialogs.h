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
    std::optional<QStringList> OpenFiles(QWidget*, const QString& startName) override
    {
        openStartNames.push_back(startName);
        if (openAnswers.empty() || !openAnswers.front()) {
            if (!openAnswers.empty())
                openAnswers.pop_front();
            return std::nullopt;
        }
        const QStringList answer = *openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    std::optional<QString> PickFolder(QWidget*, const QString& title) override
    {
        pickTitles.push_back(title);
        if (folderAnswers.empty() || !folderAnswers.front()) {
            if (!folderAnswers.empty())
                folderAnswers.pop_front();
            return std::nullopt;
        }
        const QString answer = *folderAnswers.front();
        folderAnswers.pop_front();
        return answer;
    }
    void ShowError(QWidget*, const QString& title, const QString& text) override
    {
        errors.push_back({title.toStdString(), text.toStdString()});
    }
    void ShowMessage(QWidget*, const QString& text) override { messages.push_back(text.toStdString()); }
    void ShowModal(QDialog& dialog) override
    {
        ++modals;
        dialog.show();
        if (whileModal)
            whileModal(dialog);
        dialog.hide();
    }

    std::deque<std::optional<QStringList>> openAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    std::vector<QString> openStartNames, pickTitles;
    std::vector<std::pair<std::string, std::string>> errors;
    std::vector<std::string> messages;
    int modals = 0;
    std::function<void(QDialog&)> whileModal;
};

} // namespace pdgconv::test
