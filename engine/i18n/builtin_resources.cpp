/*
 * Holds the engine's texts as FTL source, one constant per language, and exposes them as a range
 * of language and source pairs. The catalogue walks that range once, parses each source and builds
 * a bundle from it. It looks in these bundles after the game's own text for the same language, so
 * a game can replace a message by defining the same id. The three sources define the same ids with
 * the same variables, and a change to one has to be carried to the others.
 */
#include "engine/i18n/builtin_resources.h"

namespace orvex::i18n {
namespace {

// English is the last place the catalogue looks, whatever the current and fallback languages are.
// An id missing here and everywhere else is shown as the bare id. Names such as $rank must match
// the arguments the calling code passes: rank 1, name Fox and score 1200 turn highscores-entry
// into "1. Fox: 1200".
constexpr std::string_view kEnglish = R"ftl(## Widget roles and states
role-button = button
role-edit = edit field
role-selector = selector
role-slider = slider
role-tab = tab
role-number = number
role-checkbox = check box
checkbox-checked = checked
checkbox-unchecked = not checked

## Menus and text
menu-position = { $index } of { $total }
menu-unavailable = unavailable
text-deleted = deleted
text-empty = blank
text-space = space
text-hint = Use the arrows to read line by line, or Enter to read everything.

## Settings
settings-title = Settings
settings-on = on
settings-off = off
settings-language = Language
settings-volume-master = Master volume
settings-volume-sfx = Sound effects volume
settings-volume-music = Music volume
settings-volume-ui = Interface volume
settings-volume-voice = Voice volume

## High scores
highscores-title = High scores
highscores-empty = No scores yet.
highscores-entry = { $rank }. { $name }: { $score }
gameover-name = Your name
gameover-save = Save score
gameover-name-required = Type your name first.
gameover-saved = Score saved. Position { $rank } in the high score table.
gameover-not-ranked = That score is not enough for the high score table.
)ftl";

// An id left out here would be looked up in the fallback language and then in English, so a gap
// shows as a message in another language and not as an error.
constexpr std::string_view kSpanish = R"ftl(## Widget roles and states
role-button = botón
role-edit = campo de edición
role-selector = selector
role-slider = control deslizante
role-tab = pestaña
role-number = número
role-checkbox = casilla
checkbox-checked = marcada
checkbox-unchecked = no marcada

## Menus and text
menu-position = { $index } de { $total }
menu-unavailable = no disponible
text-deleted = borrado
text-empty = en blanco
text-space = espacio
text-hint = Usa las flechas para leer línea a línea, o Intro para leerlo todo.

## Settings
settings-title = Opciones
settings-on = activado
settings-off = desactivado
settings-language = Idioma
settings-volume-master = Volumen general
settings-volume-sfx = Volumen de efectos
settings-volume-music = Volumen de música
settings-volume-ui = Volumen de interfaz
settings-volume-voice = Volumen de voz

## High scores
highscores-title = Puntuaciones
highscores-empty = Aún no hay puntuaciones.
highscores-entry = { $rank }. { $name }: { $score }
gameover-name = Tu nombre
gameover-save = Guardar puntuación
gameover-name-required = Primero escribe tu nombre.
gameover-saved = Puntuación guardada. Puesto { $rank } en la tabla de récords.
gameover-not-ranked = Esa puntuación no llega a la tabla de récords.
)ftl";

// The ids and the names in braces are looked up by exact spelling and stay untranslated; the words
// around them are free to change order.
constexpr std::string_view kPortuguese = R"ftl(## Widget roles and states
role-button = botão
role-edit = campo de edição
role-selector = seletor
role-slider = controle deslizante
role-tab = aba
role-number = número
role-checkbox = caixa de seleção
checkbox-checked = marcada
checkbox-unchecked = desmarcada

## Menus and text
menu-position = { $index } de { $total }
menu-unavailable = indisponível
text-deleted = apagado
text-empty = em branco
text-space = espaço
text-hint = Use as setas para ler linha por linha, ou Enter para ler tudo.

## Settings
settings-title = Configurações
settings-on = ativado
settings-off = desativado
settings-language = Idioma
settings-volume-master = Volume geral
settings-volume-sfx = Volume dos efeitos
settings-volume-music = Volume da música
settings-volume-ui = Volume da interface
settings-volume-voice = Volume da voz

## High scores
highscores-title = Recordes
highscores-empty = Ainda não há recordes.
highscores-entry = { $rank }. { $name }: { $score }
gameover-name = Seu nome
gameover-save = Salvar pontuação
gameover-name-required = Primeiro digite seu nome.
gameover-saved = Pontuação salva. Posição { $rank } na tabela de recordes.
gameover-not-ranked = Essa pontuação não chega à tabela de recordes.
)ftl";

// The language becomes the key of the engine bundle and also picks its plural rules.
constexpr BuiltinResource kResources[] = {
    {"en", kEnglish},
    {"es", kSpanish},
    {"pt", kPortuguese},
};

}  // namespace

const BuiltinResource* builtin_resources_begin() { return kResources; }
// The 3 is the number of rows in kResources. It has to grow with the table, or the loop that
// builds the engine bundles stops before the new row.
const BuiltinResource* builtin_resources_end() { return kResources + 3; }

}  // namespace orvex::i18n
