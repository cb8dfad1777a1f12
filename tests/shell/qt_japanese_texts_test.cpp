#include "shell/qt_japanese_texts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

// The export dialogs are Qt's own: with the translator their captions and
// buttons are Japanese like everything around them.
TEST(QtJapaneseTexts, TheSaveDialogSpeaksJapanese)
{
    QTranslator* translator = installQtJapaneseTexts(qApp);
    ASSERT_NE(translator, nullptr) << "no Japanese Qt translation (Debian package qt6-translations-l10n)";
    {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const QLabel* fileName = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        ASSERT_NE(fileName, nullptr);
        EXPECT_NE(fileName->text(), QStringLiteral("File &name:"));
        EXPECT_TRUE(fileName->text().contains(QStringLiteral("ファイル"))) << fileName->text().toStdString();
        const QDialogButtonBox* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
        EXPECT_FALSE(buttons->button(QDialogButtonBox::Cancel)->text().contains(QStringLiteral("Cancel")));
    }
    QCoreApplication::removeTranslator(translator);
    delete translator;
}
