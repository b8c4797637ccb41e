// The equalizer's response as the stage really runs it: the magnitude in dB
// of the combined filter in force (or, in the accurate mode, of the accurate
// cascade in force), on a logarithmic axis from 20 Hz to 20 kHz, with the ten
// band frequencies, a 0 dB line and a dB scale that holds the presets'
// curves. Faint while the equalizer is off.
#pragma once

#include <QWidget>

#include <vector>

#include "EqualizerStage.h"
#include "FilterResponse.h"

class ResponseView : public QWidget {
    Q_OBJECT

public:
    // The scale: the presets' curves lie between -9.4 and +16 dB; in the
    // accurate mode between -14 and +14 dB.
    static constexpr double TopDb = 18;
    static constexpr double BottomDb = -12;
    static constexpr double AccurateTopDb = 18;
    static constexpr double AccurateBottomDb = -18;

    // Draws the filter of the equalizer, which must outlive the view.
    explicit ResponseView(const Equalizer &equalizer, QWidget *parent = nullptr);

    // Takes the filter that the stage reads now in its mode (the combined one
    // in force, also when the last setting was unstable and so held back, or
    // the accurate cascade's newest set) and schedules a repaint, which comes
    // before the next frame of the window is shown.
    void Refresh();
    // Whether the sound is being filtered: the curve is faint when not.
    void SetEqualizerOn(bool on);

    // The combined filter last taken (meaningful while the mode is the
    // combined filter's), and the accurate cascade's.
    const CombinedCoefficients &Filter() const { return Shown; }
    const CascadeCoefficients &Cascade() const { return ShownCascade; }
    bool AccurateShown() const { return Accurate; }
    double ScaleTopDb() const { return Accurate ? AccurateTopDb : TopDb; }
    double ScaleBottomDb() const { return Accurate ? AccurateBottomDb : BottomDb; }
    // The 1/12-octave table that is drawn.
    const std::vector<ResponsePoint> &Curve() const { return Points; }
    bool Faint() const { return !EqualizerOn; }
    // Whether "unstable setting: filter held" is shown.
    bool HeldShown() const { return Held; }
    // "peak +7.2 dB at 5.4 kHz", as the accessible description gives it.
    QString PeakText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF PlotArea() const;
    double X(double hz) const;
    double Y(double db) const;
    void Describe();

    const Equalizer &Bank;
    CombinedCoefficients Shown{};
    CascadeCoefficients ShownCascade{};
    bool Accurate = false;
    std::vector<ResponsePoint> Points;
    ResponsePoint Peak{};
    bool EqualizerOn = false;
    bool Held = false;
};
