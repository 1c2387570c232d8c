#pragma once
// A date entry: a masked year-month-day field (meDate) and a button (bDate) that opens the
// calendar window. Holds a whole day or, when VidePermis allows it, no date; moves the date with
// keys; may have a maximum (a fixed day or today) checked when the focus leaves the control.
#include "widgets/Global_Date.h"

#include <QColor>
#include <QWidget>

class QLineEdit;
class QToolButton;

class TNorvaleDate : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double Date READ Date WRITE setDate)
    Q_PROPERTY(bool IsNull READ IsNull WRITE setIsNull)
    Q_PROPERTY(bool MaxToday READ MaxToday WRITE setMaxToday)
    Q_PROPERTY(bool VidePermis READ VidePermis WRITE setVidePermis)
    Q_PROPERTY(double MaxDate READ MaxDate WRITE setMaxDate)
    Q_PROPERTY(int BtnSpace READ BtnSpace WRITE setBtnSpace)
    Q_PROPERTY(QColor Couleur READ Couleur WRITE setCouleur)

public:
    explicit TNorvaleDate(QWidget* parent = nullptr);
    ~TNorvaleDate() override;

    dates::TDateTime Date() const { return date_; }
    void setDate(dates::TDateTime x);
    bool IsNull() const { return isNull_; }
    // Throws "La date ne peut pas être nulle." when set while VidePermis is off.
    void setIsNull(bool v);
    bool MaxToday() const { return maxToday_; }
    void setMaxToday(bool v);
    bool VidePermis() const { return videPermis_; }
    void setVidePermis(bool v);
    dates::TDateTime MaxDate() const { return maxDate_; }
    void setMaxDate(dates::TDateTime x);
    int BtnSpace() const;
    void setBtnSpace(int v);
    QColor Couleur() const;
    void setCouleur(const QColor& c);
    // The 3-D look: the edit sits at the top with it, two pixels below the button's top without.
    bool Ctl3D() const { return ctl3D_; }
    void setCtl3D(bool v);

    QLineEdit* meDate() const { return meDate_; }
    QToolButton* bDate() const { return bDate_; }

    // The ten-character text with no digit: four blanks, separator, two blanks, separator, two blanks.
    static QString blankPattern();
    // The date as the field shows it: four-digit year, month, day with the program's separator.
    static QString formatDate(dates::TDateTime d);
    static bool parseDate(const QString& text, dates::TDateTime* out);

signals:
    void OnChange(TNorvaleDate* sender);
    void OnEnter(TNorvaleDate* sender);
    void OnExit(TNorvaleDate* sender);

public slots:
    void bDateClick();

public:
    QSize sizeHint() const override;

protected:
    // Sounds the warning beep; tests count it.
    virtual void beep();

private:
    void buildChildren();
    void setText(const QString& text);
    bool meDateKeyDown(QKeyEvent* e); // true when the key is discarded
    bool meDateKeyPress(QKeyEvent* e);
    void meDateChange();
    void meDateEnter();
    void controlExit();
    void CMCtl3DChanged();
    void placeVertically();
    void selectAfterCaret();

    QLineEdit* meDate_ = nullptr;
    QToolButton* bDate_ = nullptr;
    dates::TDateTime date_ = 0;
    dates::TDateTime maxDate_ = 0;
    bool maxToday_ = false;
    bool videPermis_ = false;
    bool isNull_ = false;
    bool ctl3D_ = true;
    bool exiting_ = false;
};
