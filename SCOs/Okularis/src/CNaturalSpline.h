// CNaturalSpline: the natural cubic spline through n points (second derivatives 0 at both ends),
// solved in double precision by tridiagonal elimination. Lives only while a path is rebuilt.
#pragma once

#include <vector>

class CNaturalSpline
{
public:
    // x must rise strictly. Copies x and y and solves for the second derivatives M.
    void Build(int n, const double* x, const double* y);

    int n = 0;
    std::vector<double> x, y, M;
};
