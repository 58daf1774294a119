#include "CNaturalSpline.h"

void CNaturalSpline::Build(int count, const double* xs, const double* ys)
{
    n = count < 0 ? 0 : count;
    x.assign(xs, xs + n);
    y.assign(ys, ys + n);
    M.assign(n, 0.0);
    if (n < 3)
        return; // a line or a point: no curvature anywhere

    // lambda_i, mu_i, d_i of the interior rows; the end rows are zero (natural ends).
    std::vector<double> lambda(n, 0.0), mu(n, 0.0), d(n, 0.0);
    for (int i = 1; i <= n - 2; ++i)
    {
        const double h0 = x[i] - x[i - 1];
        const double h1 = x[i + 1] - x[i];
        lambda[i] = h1 / (h0 + h1);
        mu[i] = 1.0 - lambda[i];
        d[i] = 6.0 / (h0 + h1) * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    }
    std::vector<double> alpha(n), beta(n);
    alpha[0] = -lambda[0] / 2.0;
    beta[0] = d[0] / 2.0;
    for (int i = 1; i < n; ++i)
    {
        const double t = mu[i] * alpha[i - 1] + 2.0;
        alpha[i] = -lambda[i] / t;
        beta[i] = (d[i] - mu[i] * beta[i - 1]) / t;
    }
    M[n - 1] = 0.0;
    for (int i = n - 2; i >= 0; --i)
        M[i] = alpha[i] * M[i + 1] + beta[i];
}
