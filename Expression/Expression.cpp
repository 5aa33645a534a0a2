// Expression evaluator (see Expression.h).
#include "Expression/Expression.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

static double fsin(double x) { return std::sin(x); }
static double fcos(double x) { return std::cos(x); }
static double sinc(double x) { return x == 0 ? 1.0 : std::sin(x) / x; }
static double myabs(double x) { return x >= 0 ? x : -x; }
static double flg(double x) { return std::log10(x); }
static double fln(double x) { return std::log(x); }
static double mysqrt(double x) { return std::sqrt(x); }
static double facos(double x) { return std::acos(x); }
static double fasin(double x) { return std::asin(x); }
static double fatan(double x) { return std::atan(x); }
static double fsinh(double x) { return std::sinh(x); }
static double ftanh(double x) { return std::tanh(x); }
static double fceil(double x) { return std::ceil(x); }
static double fcosh(double x) { return std::cosh(x); }
static double fexp(double x) { return std::exp(x); }
static double ffabs(double x) { return std::fabs(x); }
static double ffloor(double x) { return std::floor(x); }
static double identity(double x) { return x; }

double mytan(double x)
{
    // A pole is where cos(x) is zero to within the rounding of x itself; tan
    // at multiples of pi is 0 and stays defined.
    if (std::fabs(std::cos(x)) <= 4 * DBL_EPSILON * std::fmax(1.0, std::fabs(x)))
        return std::numeric_limits<double>::quiet_NaN();
    return std::tan(x);
}

const Fun_Enum FunTable[18] = {
    {0x800A, "sin", fsin},     {0x8005, "cos", fcos},     {0x800E, "tan", mytan},
    {0x800B, "sinc", sinc},    {0x8000, "abs", myabs},    {0x8010, "lg", flg},
    {0x8011, "ln", fln},       {0x800D, "sqrt", mysqrt},  {0x8001, "acos", facos},
    {0x8002, "asin", fasin},   {0x8003, "atan", fatan},   {0x800C, "sinh", fsinh},
    {0x800F, "tanh", ftanh},   {0x8004, "ceil", fceil},   {0x8006, "cosh", fcosh},
    {0x8007, "exp", fexp},     {0x8008, "fabs", ffabs},   {0x8009, "floor", ffloor},
};
const Fun_Enum FunEnumNull = {-1, "FunNull", identity};

const Fun_Enum* SearchFunForName(const char* name)
{
    for (const Fun_Enum& f : FunTable)
        if (std::strcmp(f.name, name) == 0)
            return &f;
    return &FunEnumNull;
}

const Fun_Enum* SearchFunForID(int ID)
{
    for (const Fun_Enum& f : FunTable)
        if (f.ID == ID)
            return &f;
    return &FunEnumNull;
}

const double* cVal::resuat(const double*, double* buf, int n)
{
    for (int i = 0; i < n; ++i)
        buf[i] = date;
    return buf;
}

const double* X_Val::resuat(const double* x, double*, int) { return x; }

const double* cFunc::resuat(const double* x, double* buf, int n)
{
    const double* a = date->resuat(x, buf, n);
    for (int i = 0; i < n; ++i)
        buf[i] = fun(a[i]);
    return buf;
}

const double* cOpre::resuat(const double* x, double* buf, int n)
{
    double right[EXPR_BLOCK];
    const double* a = oa->resuat(x, buf, n);
    const double* b = ob->resuat(x, right, n);
    for (int i = 0; i < n; ++i)
        buf[i] = fun(a[i], b[i]);
    return buf;
}

// sin and cos, the staples of wave expressions, are called directly.
template <Fun1 F>
class cFuncInline : public cFunc {
public:
    cFuncInline(cBase* arg) : cFunc(arg, F) {}
    double resuat() override { return F(date->resuat()); }
    ~cFuncInline() override {}
    const double* resuat(const double* x, double* buf, int n) override
    {
        const double* a = date->resuat(x, buf, n);
        for (int i = 0; i < n; ++i)
            buf[i] = F(a[i]);
        return buf;
    }
};

static cFunc* NewFunc(Fun1 f, cBase* arg)
{
    if (f == fsin)
        return new cFuncInline<fsin>(arg);
    if (f == fcos)
        return new cFuncInline<fcos>(arg);
    return new cFunc(arg, f);
}

static double opAdd(double a, double b) { return a + b; }
static double opSub(double a, double b) { return a - b; }
static double opMul(double a, double b) { return a * b; }
static double opDiv(double a, double b) { return a / b; }
static double opPow(double a, double b) { return b == 2.0 ? a * a : std::pow(a, b); }
static double opLeft(double a, double) { return a; }

// The operators evaluate inline instead of through fun: one indirect call per
// node instead of two, and block loops the compiler can vectorise.
template <Fun2 F>
class cOpreInline : public cOpre {
public:
    cOpreInline(cBase* a, cBase* b) : cOpre(a, b, F) {}
    double resuat() override
    {
        const double a = oa->resuat();
        return F(a, ob->resuat());
    }
    ~cOpreInline() override {}
    const double* resuat(const double* x, double* buf, int n) override
    {
        double right[EXPR_BLOCK];
        const double* a = oa->resuat(x, buf, n);
        const double* b = ob->resuat(x, right, n);
        for (int i = 0; i < n; ++i)
            buf[i] = F(a[i], b[i]);
        return buf;
    }
};

static cOpre* NewOpre(int code, cBase* a, cBase* b, Fun2 f)
{
    switch (code) {
    case '+': return new cOpreInline<opAdd>(a, b);
    case '-': return new cOpreInline<opSub>(a, b);
    case '*': return new cOpreInline<opMul>(a, b);
    case '/': return new cOpreInline<opDiv>(a, b);
    case '^': return new cOpreInline<opPow>(a, b);
    default: return new cOpre(a, b, f);
    }
}

static Fun2 OperatorFun(int code)
{
    switch (code) {
    case '+': return opAdd;
    case '-': return opSub;
    case '*': return opMul;
    case '/': return opDiv;
    case '^': return opPow;
    default: return opLeft;
    }
}

static bool IsOperator(int c)
{
    return c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == '(' || c == ')';
}
static bool IsNumberChar(int c) { return (c >= '0' && c <= '9') || c == '.'; }
static bool IsLower(int c) { return c >= 'a' && c <= 'z'; }

// Priority on the stack.
static int iop(int code)
{
    switch (code) {
    case '(': return 0;
    case '+': case '-': return 2;
    case '*': case '/': return 4;
    case '^': return 5;
    default: return 8;
    }
}

// Priority arriving.
static int oop(int code)
{
    switch (code) {
    case '(': return 9;
    case ')': return -1;
    case '+': case '-': return 1;
    case '*': case '/': return 3;
    case '^': return 6;
    default: return 7;
    }
}

static double ctod(const char* s)
{
    double v = 0;
    double scale = 0;
    for (; *s; ++s) {
        if (*s == '.') {
            if (scale == 0)
                scale = 0.1;
            continue;
        }
        const int d = *s - '0';
        if (scale == 0) {
            v = v * 10 + d;
        } else {
            v += d * scale;
            scale /= 10;
        }
    }
    return v;
}

void expPreOpt(const char* exp, char* buff, int size)
{
    if (size < 1)
        return;
    std::memset(buff, 0, static_cast<size_t>(size));
    int n = 0;
    int i = 0;
    for (; exp[i] && i < 128; ++i) {
        const char c = exp[i];
        if (c == ' ')
            continue;
        if (c == '-' && (n == 0 || buff[n - 1] == '(')) {
            if (n + 1 >= size)
                break;
            buff[n++] = '0';
        }
        if (n + 1 >= size)
            break;
        buff[n++] = c;
    }
    if (i == 128 && exp[i])
        std::printf("cat cal point \r");
}

int expr::ParseCount = 0;

// Copies the token starting at pos into carr; returns the position after it.
int expr::strsub(const char* s, int pos)
{
    const unsigned char c0 = static_cast<unsigned char>(s[pos]);
    int end = pos + 1;
    if (IsOperator(c0)) {
    } else if (IsNumberChar(c0)) {
        while (s[end] && IsNumberChar(static_cast<unsigned char>(s[end])))
            ++end;
    } else if (IsLower(c0)) {
        while (s[end] && IsLower(static_cast<unsigned char>(s[end])))
            ++end;
    } else {
        while (s[end]) {
            const unsigned char c = static_cast<unsigned char>(s[end]);
            if (IsOperator(c) || IsNumberChar(c) || IsLower(c))
                break;
            ++end;
        }
    }
    const int len = end - pos;
    std::memcpy(carr, s + pos, static_cast<size_t>(len));
    carr[len] = 0;
    return end;
}

void expr::reduce()
{
    std::unique_ptr<int> op(cop.pop());
    if (!op) {
        err = 1;
        return;
    }
    if (*op > 95) {
        std::unique_ptr<cBase> arg(csul.pop());
        if (!arg) {
            err = 1;
            return;
        }
        const Fun1 f = SearchFunForID(*op)->fun;
        if (cVal* v = dynamic_cast<cVal*>(arg.get()))
            csul.push(new cVal(f(v->date)));  // constant folded once
        else
            csul.push(NewFunc(f, arg.release()));
        return;
    }
    std::unique_ptr<cBase> right(csul.pop());
    std::unique_ptr<cBase> left(csul.pop());
    if (!right || !left) {
        err = 1;
        return;
    }
    const Fun2 f = OperatorFun(*op);
    cVal* a = dynamic_cast<cVal*>(left.get());
    cVal* b = dynamic_cast<cVal*>(right.get());
    if (a && b)
        csul.push(new cVal(f(a->date, b->date)));  // constant folded once
    else
        csul.push(NewOpre(*op, left.release(), right.release(), f));
}

expr::expr(const char* exp) : err(0), xv(0)
{
    ++ParseCount;
    std::memset(carr, 0, sizeof carr);
    std::strncpy(m_str, exp, sizeof m_str - 1);
    m_str[sizeof m_str - 1] = 0;

    int pos = 0;
    while (m_str[pos] && !err) {
        pos = strsub(m_str, pos);
        const unsigned char c = static_cast<unsigned char>(carr[0]);
        if (c >= '0' && c <= '9') {
            csul.push(new cVal(ctod(carr)));
        } else if (IsOperator(c)) {
            while (!cop.isempt() && *cop.getbase() != '(' && oop(c) < iop(*cop.getbase()) && !err)
                reduce();
            if (c == ')')
                delete cop.pop();
            else
                cop.push(new int(c));
        } else if (c == 'x') {
            csul.push(new X_Val(&xv));
        } else {
            cop.push(new int(SearchFunForName(carr)->ID));
        }
    }
    while (!cop.isempt() && !err)
        reduce();
    // Exactly one complete tree must be left.
    if (csul.isempt() || csul.heat->next)
        err = 1;
}

double expr::resuat(double x, bool& Ok)
{
    xv = x;
    if (err) {
        Ok = false;
        return 0;
    }
    Ok = true;
    return csul.getbase()->resuat();
}

void expr::resuat(const double* x, double* out, int n, bool& Ok)
{
    if (n > 0)
        xv = x[n - 1];
    Ok = !err;
    for (int i = 0; i < n; i += EXPR_BLOCK) {
        const int m = n - i < EXPR_BLOCK ? n - i : EXPR_BLOCK;
        if (err) {
            std::memset(out + i, 0, sizeof(double) * static_cast<size_t>(m));
            continue;
        }
        const double* v = csul.getbase()->resuat(x + i, out + i, m);
        if (v != out + i)
            std::memcpy(out + i, v, sizeof(double) * static_cast<size_t>(m));
    }
}

static std::unique_ptr<expr> s_expr;
static char s_normal[256];

// A value beyond the float range is as unusable as an infinite one (NaN
// fails the comparison too).
static bool Usable(double v) { return std::fabs(v) <= FLT_MAX; }

int CalcExpressionFloat(const char* expstr, float* pData, int len, double start, double end)
{
    if (!s_expr)
        s_expr.reset(new expr("0"));
    expPreOpt(expstr, s_normal, sizeof s_normal);
    if (std::strcmp(s_normal, s_expr->print()) != 0)
        s_expr.reset(new expr(s_normal));
    if (len <= 0)
        return 0;
    std::memset(pData, 0, sizeof(float) * static_cast<size_t>(len));

    expr& e = *s_expr;
    bool ok = false;
    if (start == end) {
        const double v = e.resuat(start, ok);
        return ok && Usable(v) ? 1 : 0;
    }
    const double step = len < 2 ? 0 : (end - start) / (len - 1);
    double x[EXPR_BLOCK], v[EXPR_BLOCK];
    for (int i = 0; i < len; i += EXPR_BLOCK) {
        const int m = len - i < EXPR_BLOCK ? len - i : EXPR_BLOCK;
        for (int j = 0; j < m; ++j)
            x[j] = start + (i + j) * step;
        e.resuat(x, v, m, ok);
        if (!ok)
            return 0;
        bool usable = true;
        for (int j = 0; j < m; ++j)
            usable &= Usable(v[j]);
        // The samples before the first unusable point stay written.
        for (int j = 0; j < m; ++j) {
            if (!usable && !Usable(v[j]))
                return 0;
            pData[i + j] = static_cast<float>(v[j]);
        }
    }
    return 1;
}
