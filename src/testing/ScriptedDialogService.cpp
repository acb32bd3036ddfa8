/*
 * Answers dialogs from three first-in, first-out queues, one for each kind of dialog. Each request
 * is recorded before its answer is looked up, so a test can inspect even the request that failed
 * it.
 */
#include "testing/ScriptedDialogService.h"

#include <QTest>

namespace mendrel::testing {

bool ScriptedDialogService::allAnswersUsed() const {
    return m_messageAnswers.isEmpty() && m_inputAnswers.isEmpty() && m_fileAnswers.isEmpty();
}

Answer ScriptedDialogService::messageBox(const QString& text, MessageKind kind,
                                         const QString& title) {
    m_messages.append({text, kind, title});
    // Leaves before the queue is touched, so an error box between two questions does not use up
    // the second one's answer.
    if (kind == MessageKind::Error)
        return Answer::Ok;
    if (m_messageAnswers.isEmpty()) {
        // Marks the test as failed but does not answer the caller, so a value must still be
        // returned.
        QTest::qFail(qPrintable(QStringLiteral("unexpected message box: ") + text), __FILE__,
                     __LINE__);
        return Answer::No;
    }
    return m_messageAnswers.dequeue();
}

QString ScriptedDialogService::inputBox(const QString& prompt, const QString& title,
                                        const QString& defaultText) {
    m_inputs.append({prompt, title, defaultText});
    if (m_inputAnswers.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected input box: ") + prompt), __FILE__,
                     __LINE__);
        return {};
    }
    return m_inputAnswers.dequeue();
}

QStringList ScriptedDialogService::openFiles(const OpenFileRequest& request) {
    m_fileRequests.append(request);
    if (m_fileAnswers.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected file dialog: ") + request.title),
                     __FILE__, __LINE__);
        return {};
    }
    return m_fileAnswers.dequeue();
}

} // namespace mendrel::testing
