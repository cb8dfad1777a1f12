#pragma once

// ReportCommands: the main window's report commands, "レポート" (show the
// reports), "レポートCSV保存" (csv_save) and "時系列図保存" (time_chart_save).
// The report window is made on first use and lives with the main window. The
// exports ask for a file name with pick_export_file, starting from today's
// date, and tell in a box when the file could not be written (nothing partial
// is left under the chosen name). User-interface thread only.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class EventStore;
class PictureSurface;
class ReportTable;
class ipt;
class QWidget;

// Shows the file dialog with title and filter ("description|pattern"),
// starting with *fileName; true when the user chose a file, whose name is then
// in *fileName; false when cancelled. The process's current directory is put
// back afterwards, whatever the dialog did with it.
bool pick_export_file(QWidget* parent, QString* fileName, const QString& title, const QString& filter);

class ReportCommands : public QObject {
    Q_OBJECT
public:
    ReportCommands(QWidget* window, EventStore& store, ReportTable& table, PictureSurface* chart,
                   const QString& programDir);

    void show_the_reports();
    void csv_save();
    void time_chart_save();

    // The report window (made on first call).
    ipt* reportWindow();

    // How a file name is asked for (default: pick_export_file). Tests replace it.
    using FilePicker = std::function<bool(QWidget* parent, QString* fileName, const QString& title,
                                          const QString& filter)>;
    void setFilePicker(FilePicker picker) { m_pick = std::move(picker); }
    // Where failures are told (default: a box over the main window).
    using MessageSink = std::function<void(const QString& text)>;
    void setMessageSink(MessageSink sink) { m_tell = std::move(sink); }

private:
    bool askFileName(QString* fileName, const QString& extension, const QString& title);
    void tell(const QString& text);

    QWidget* m_window;
    EventStore& m_store;
    ReportTable& m_table;
    PictureSurface* m_chart;
    QString m_programDir;
    QPointer<ipt> m_reportWindow;
    FilePicker m_pick;
    MessageSink m_tell;
};
