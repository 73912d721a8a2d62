function [value, kind] = astro_card(file, keyword)
% Value and type ('int', 'float', 'logical', 'string') of the first card
% named KEYWORD in FILE's primary header, as astropy reads it; an empty
% KIND when there is none.
cards = astro('header', file);
value = [];
kind = '';
for k = 1:numel(cards)
    if strcmp(cards{k}{1}, keyword)
        value = cards{k}{2};
        kind = cards{k}{3};
        return;
    end
end
end
