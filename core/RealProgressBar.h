#pragma once
// The value of a skinned progress bar: every write to Position is clamped into [Min, Max].

class TRealProgressBar {
public:
    TRealProgressBar(int min = 0, int max = 1000) : min_(min), max_(max), position_(min) {}
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetPosition(long long value)
    {
        position_ = int(value < min_ ? min_ : value > max_ ? max_ : value);
    }

private:
    int min_, max_, position_;
};
