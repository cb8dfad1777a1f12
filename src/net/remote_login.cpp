#include "net/remote_login.h"

#include <QProcess>
#include <QStandardPaths>

QStringList loginTerminalNames()
{
    return { QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm"), QStringLiteral("uxterm"),
        QStringLiteral("konsole") };
}

LoginCommand serverLoginCommand(const ServerSlot& slot)
{
    LoginCommand command;
    for (const QString& name : loginTerminalNames()) {
        command.program = QStandardPaths::findExecutable(name);
        if (!command.program.isEmpty())
            break;
    }
    if (command.program.isEmpty()) {
        command.error = QStringLiteral("端末プログラム（%1）が見つかりません。")
                            .arg(loginTerminalNames().join(QStringLiteral("、")));
        return command;
    }
    const QString ssh = QStandardPaths::findExecutable(QStringLiteral("ssh"));
    if (ssh.isEmpty()) {
        command.program.clear();
        command.error = QStringLiteral("SSHクライアント（ssh）が見つかりません。");
        return command;
    }
    command.arguments << QStringLiteral("-e") << ssh;
    if (!slot.keyPath.isEmpty())
        command.arguments << QStringLiteral("-i") << slot.keyPath;
    command.arguments << QStringLiteral("--") << slot.address;
    return command;
}

bool open_server_login(const ServerSlot& slot, QString* error)
{
    // ssh would stop at once without a host, and the terminal close with it:
    // the operator would see nothing.
    if (slot.address.trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("このサーバのIPアドレスが設定されていません。"
                                    "編集 > 設定 の管理対象サーバで入力してください。");
        return false;
    }
    const LoginCommand command = serverLoginCommand(slot);
    QString why = command.error;
    if (why.isEmpty() && !QProcess::startDetached(command.program, command.arguments))
        why = QStringLiteral("端末プログラム %1 を起動できません。").arg(command.program);
    if (!why.isEmpty() && error)
        *error = why;
    return why.isEmpty();
}
