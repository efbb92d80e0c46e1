// Time from a Calc command to its result painted in the output field, in the
// real dialog made from the real template, beside the least any dialog does to
// show a result: the same text put into the same field and painted. Both are
// timed with QueryPerformanceCounter, alternately, in one run.
//
//   tollivan_calc_timer [ROUNDS]     (run in a folder without user.ind)
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialog/resources/resource.h"
#include "dialog/dialog_window.h"

namespace {

void pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::string text(HWND control) {
    char buffer[64] = {};
    GetWindowTextA(control, buffer, sizeof buffer);
    return buffer;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class Clock {
public:
    Clock() { QueryPerformanceFrequency(&frequency); }
    LONGLONG now() const {
        LARGE_INTEGER t;
        QueryPerformanceCounter(&t);
        return t.QuadPart;
    }
    double microseconds(LONGLONG ticks) const { return 1e6 * static_cast<double>(ticks) / frequency.QuadPart; }

private:
    LARGE_INTEGER frequency;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    INITCOMMONCONTROLSEX controls{sizeof controls, 0xFF};
    InitCommonControlsEx(&controls);
    tollivan::MainDialog dialog;
    tollivan::DialogWindow dialogWindow(dialog);
    const HWND window = dialogWindow.createModeless(GetModuleHandleA(nullptr));
    if (window == nullptr) {
        std::fprintf(stderr, "calc_timer: the dialog was not made\n");
        return 1;
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    pump();

    const HWND output = GetDlgItem(window, IDC_OUT_ADDRESS);
    const HWND calcButton = GetDlgItem(window, IDC_CALC);
    SetDlgItemTextA(window, IDC_IN_ADDRESS, "80010000");  // RAM to PS-X EXE with index F800: 800
    const char* expected = "800";
    const Clock clock;
    std::vector<double> calcTimes;
    std::vector<double> floorTimes;

    auto timeCalc = [&] {
        const LONGLONG start = clock.now();
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_CALC, BN_CLICKED), reinterpret_cast<LPARAM>(calcButton));
        UpdateWindow(output);
        calcTimes.push_back(clock.microseconds(clock.now() - start));
        return text(output) == expected;
    };
    auto timeFloor = [&] {
        const LONGLONG start = clock.now();
        SetWindowTextA(output, expected);
        UpdateWindow(output);
        floorTimes.push_back(clock.microseconds(clock.now() - start));
        return text(output) == expected;
    };
    auto clearOutput = [&] {
        SetWindowTextA(output, "0");
        UpdateWindow(output);
        pump();
    };

    for (int round = 0; round < rounds; ++round) {
        // Each goes first in every other round.
        for (int k = 0; k < 2; ++k) {
            clearOutput();
            const bool ok = (k == round % 2) ? timeCalc() : timeFloor();
            if (!ok) {
                std::fprintf(stderr, "calc_timer: the output field shows \"%s\", expected \"%s\"\n",
                             text(output).c_str(), expected);
                DestroyWindow(window);
                return 1;
            }
        }
    }
    DestroyWindow(window);

    const double calc = median(calcTimes);
    const double floor = median(floorTimes);
    std::printf("Calc command to result painted: median %.1f us over %d rounds\n", calc, rounds);
    std::printf("floor, the text set and painted: median %.1f us\n", floor);
    std::printf("ratio: %.2fx\n", calc / floor);
    return 0;
}
