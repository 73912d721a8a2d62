function [value, kind, exact] = astro_card(source, keyword)
% Value, type ('int', 'float', 'complex', 'logical', 'string', 'undefined')
% and exact form (see astro.py) of the first card named KEYWORD in a primary
% header as astropy reads it; an empty KIND when there is none. SOURCE is a
% file name, or the cards astro('header', file) returned, to look up
% several keywords with one read.
if ischar(source)
    cards = astro('header', source);
else
    cards = source;
end
value = [];
kind = '';
exact = [];
for k = 1:numel(cards)
    if strcmp(cards{k}{1}, keyword)
        value = cards{k}{2};
        kind = cards{k}{3};
        exact = cards{k}{4};
        return;
    end
end
end
