#include "view/ui/report_commands.h"

#include "base/ui/notice_box.h"
#include "view/export_files.h"
#include "view/report_csv.h"
#include "view/report_table.h"
#include "view/ui/picture_surface.h"
#include "view/ui/report_window.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>

namespace {
const QString kAllFiles = QStringLiteral("すべてのファイル(*.*)|*.*");
}

bool pick_export_file(QWidget* parent, QString* fileName, const QString& title, const QString& filter)
{
    const QString before = QDir::currentPath();
    QFileDialog dialog(parent, title, QString(), export_files::dialogNameFilter(filter));
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(*fileName);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (chosen)
        *fileName = dialog.selectedFiles().constFirst();
    QDir::setCurrent(before);
    return chosen;
}

ReportCommands::ReportCommands(QWidget* window, EventStore& store, ReportTable& table, PictureSurface* chart,
                               const QString& programDir)
    : QObject(window)
    , m_window(window)
    , m_store(store)
    , m_table(table)
    , m_chart(chart)
    , m_programDir(programDir)
    , m_pick(pick_export_file)
{
}

ipt* ReportCommands::reportWindow()
{
    if (!m_reportWindow)
        m_reportWindow = new ipt(m_store, m_table, m_programDir, m_window);
    return m_reportWindow;
}

void ReportCommands::show_the_reports() { reportWindow()->show_the_reports(); }

void ReportCommands::tell(const QString& text)
{
    if (m_tell)
        m_tell(text);
    else
        showNotice(m_window, text, QMessageBox::Warning);
}

bool ReportCommands::askFileName(QString* fileName, const QString& extension, const QString& title)
{
    *fileName = export_files::defaultExportFileName(QDate::currentDate(), extension);
    return m_pick(m_window, fileName, title, kAllFiles);
}

void ReportCommands::csv_save()
{
    QString fileName;
    if (!askFileName(&fileName, QStringLiteral(".csv"), QStringLiteral("レポートのCSV保存")))
        return;
    QString error;
    if (!write_report_csv(m_store, m_table, QDir::current().absoluteFilePath(fileName), &error))
        tell(error);
}

void ReportCommands::time_chart_save()
{
    QString fileName;
    if (!askFileName(&fileName, QStringLiteral(".bmp"), QStringLiteral("時系列図のBMP保管")))
        return;
    QString error;
    if (!saveImageAsBitmap(m_chart->image(), QDir::current().absoluteFilePath(fileName), &error))
        tell(error);
}
