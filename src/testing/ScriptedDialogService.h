#pragma once

#include "platform/DialogService.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

namespace mendrel::testing {

// A dialog service for tests: answers come from queues filled beforehand, and every
// dialog that was asked for is recorded. An error box has only OK and needs no answer;
// any other dialog asked for without a queued answer fails the running test (and is
// answered as cancelled), so unexpected questions never pass unseen.
class ScriptedDialogService final : public DialogService {
public:
    struct Message {
        QString text;
        MessageKind kind = MessageKind::Error;
        QString title;
    };
    struct Input {
        QString prompt;
        QString title;
        QString defaultText;
    };

    // For Yes/No questions.
    void queueMessageAnswer(Answer answer) { m_messageAnswers.enqueue(answer); }
    void queueInputAnswer(const QString& text) { m_inputAnswers.enqueue(text); }
    // An empty list answers the file dialog with Cancel.
    void queueFiles(const QStringList& paths) { m_fileAnswers.enqueue(paths); }

    const QList<Message>& messages() const { return m_messages; }
    const QList<Input>& inputs() const { return m_inputs; }
    const QList<OpenFileRequest>& fileRequests() const { return m_fileRequests; }
    // True when every queued answer was used.
    bool allAnswersUsed() const;

    Answer messageBox(const QString& text, MessageKind kind, const QString& title) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QStringList openFiles(const OpenFileRequest& request) override;

private:
    QQueue<Answer> m_messageAnswers;
    QQueue<QString> m_inputAnswers;
    QQueue<QStringList> m_fileAnswers;
    QList<Message> m_messages;
    QList<Input> m_inputs;
    QList<OpenFileRequest> m_fileRequests;
};

} // namespace mendrel::testing
