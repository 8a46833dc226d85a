// Bindings of web methods to service operations. A capability's binding file
// lists its methods and registers them:
//
//   const TWebMethodBinding kBindings[] = {
//       Bind<u"ChangeFileExt", &TNativeMethod::ChangeFileExt>(),
//       {u"RunFileDialog", RunFileDialog},  // a hand-written body
//   };
//   const TWebMethodRegistration kRegistration(kBindings);
//
// Bind reads the method's row of the table at compile time: each parameter is
// converted by its kind, in the row's order, and passed to the operation; the
// operation's result is written as the row's result kind says. The number of
// arguments, their types and the result type are checked against the row
// when the binding compiles.
//
// The operation is a member function of the service object or of one of its
// sub-objects, or a captureless lambda or function whose first parameter is
// the service (for small adaptations). The service is found by
// ServiceObject(call, std::type_identity<Service>()): the service object
// itself here, a sub-object by an overload beside its bindings.
#pragma once

#include <algorithm>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "src/bridge/NativeMethod_win.h"
#include "src/bridge/WebMethodTable.h"
#include "src/bridge/WebNativeMeths_win.h"

// A row name as a template argument.
template <size_t N>
struct TRowName {
  char16_t text[N];
  constexpr TRowName(const char16_t (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::u16string_view view() const { return {text, N - 1}; }
};

inline TNativeMethod& ServiceObject(TWebCall& call, std::type_identity<TNativeMethod>) { return call.Native(); }

namespace web_bind {

// The value a parameter of each kind converts to.
template <TWebParamKind Kind>
auto ReadParam(TWebCall& call, const char16_t* name) {
  using K = TWebParamKind;
  if constexpr (Kind == K::Text || Kind == K::TextOr || Kind == K::NullableTextOr || Kind == K::FunctionName) {
    return call.Text(name);
  } else if constexpr (Kind == K::Flag) {
    return call.Flag(name);
  } else if constexpr (Kind == K::Integer) {
    return call.Integer(name);
  } else if constexpr (Kind == K::JsonObject) {
    return call.JsonObjectText(name);
  } else if constexpr (Kind == K::Callback || Kind == K::Callback2 || Kind == K::OptionalCallback ||
                       Kind == K::OptionalCallback2) {
    return call.Callback(name);
  } else {
    static_assert(Kind == K::DialogCallback, "a parameter kind without a conversion");
    return call.DialogCallback(name);
  }
}

// What the operation returns, written as the row's result kind.
template <TWebResultKind Kind, typename R>
void WriteResult(TWebCall& call, R&& value) {
  using K = TWebResultKind;
  using V = std::remove_cvref_t<R>;
  if constexpr (Kind == K::Boolean) {
    static_assert(std::is_same_v<V, bool>, "a Boolean row needs an operation that returns bool");
    call.Result(static_cast<bool>(value));
  } else if constexpr (Kind == K::Integer) {
    static_assert(std::is_integral_v<V> && !std::is_same_v<V, bool>, "an integer row needs an integral result");
    call.Result(static_cast<int32_t>(value));
  } else if constexpr (Kind == K::Float) {
    static_assert(std::is_arithmetic_v<V> && !std::is_same_v<V, bool>, "a float row needs a numeric result");
    call.Result(static_cast<double>(value));
  } else {
    static_assert(Kind == K::String || Kind == K::Json || Kind == K::JsonOrNull,
                  "a row without a result needs an operation that returns nothing");
    static_assert(std::is_convertible_v<const V&, std::u16string_view>, "a text row needs a text result");
    call.Result(std::u16string_view(value));
  }
}

// The service class and the arity of an operation: a member function of the
// service, or a callable whose first parameter is the service.
template <typename F>
struct TSignature;
template <typename R, typename C, typename... A>
struct TSignature<R (C::*)(A...)> {
  using Service = C;
  static constexpr size_t arity = sizeof...(A);
};
template <typename R, typename C, typename... A>
struct TSignature<R (C::*)(A...) const> : TSignature<R (C::*)(A...)> {};
template <typename R, typename S, typename... A>
struct TSignature<R (*)(S&, A...)> {
  using Service = S;
  static constexpr size_t arity = sizeof...(A);
};
// A lambda: its call operator's parameters after the closure.
template <typename R, typename L, typename S, typename... A>
struct TCallOperator {
  using Service = S;
  static constexpr size_t arity = sizeof...(A);
};
template <typename F>
struct TLambdaSignature;
template <typename R, typename L, typename S, typename... A>
struct TLambdaSignature<R (L::*)(S&, A...) const> : TCallOperator<R, L, S, A...> {};

template <typename F, bool = std::is_class_v<F>>
struct TSignatureOf : TSignature<F> {};
template <typename F>
struct TSignatureOf<F, true> : TLambdaSignature<decltype(&F::operator())> {};

template <auto Op>
struct TOperation : TSignatureOf<decltype(Op)> {
  template <typename Service, typename... V>
  static decltype(auto) Call(Service& service, V&&... values) {
    static_assert(std::is_invocable_v<decltype(Op), Service&, V...>, "the row's parameters do not fit the operation");
    return std::invoke(Op, service, std::forward<V>(values)...);
  }
};

template <const TWebMethodRow* Row, auto Op>
void Invoke(TWebCall& call) {
  using Operation = TOperation<Op>;
  [&]<size_t... I>(std::index_sequence<I...>) {
    // A braced list is evaluated in order: the parameters are read as the row
    // lists them, before the service is looked up.
    std::tuple<decltype(ReadParam<Row->params[I].kind>(call, Row->params[I].name))...> values{
        ReadParam<Row->params[I].kind>(call, Row->params[I].name)...};
    auto& service = ServiceObject(call, std::type_identity<typename Operation::Service>());
    using R = decltype(Operation::Call(service, std::move(std::get<I>(values))...));
    if constexpr (std::is_void_v<R>) {
      static_assert(Row->result == TWebResultKind::None, "the operation returns nothing but the row has a result");
      Operation::Call(service, std::move(std::get<I>(values))...);
    } else {
      WriteResult<Row->result>(call, Operation::Call(service, std::move(std::get<I>(values))...));
    }
  }(std::make_index_sequence<Row->ParamCount()>());
}

}  // namespace web_bind

// The binding of row `Name` to `Op`.
template <TRowName Name, auto Op>
constexpr TWebMethodBinding Bind() {
  constexpr size_t index = WebMethodRowIndex(Name.view());
  static_assert(index != kNoWebMethodRow, "no row of the method table has this name");
  // A pointer to the element itself: GCC refuses one that a search produced
  // as a template argument.
  constexpr const TWebMethodRow* row = &web_rows::kRows[index];
  static_assert(web_bind::TOperation<Op>::arity == row->ParamCount(),
                "the operation takes another number of arguments than the row has parameters");
  return {row->name, &web_bind::Invoke<row, Op>};
}
